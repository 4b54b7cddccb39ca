// One session of dic: everything a run of the program holds, from the
// settings to the console writer, in one object that dic_main owns and hands
// down by reference. Each layer below gets its own part: the searcher its
// book access and its options, the display its searcher, the registry, the
// gaiji map and its options. Two sessions share nothing but the process's
// back ends (terminal, keyboard, console, charset converter, memory images),
// so several can search the same book at once.
#ifndef DIC_CONTROL_SESSION_H_
#define DIC_CONTROL_SESSION_H_

#include <cstdint>

#include "book/book_access.h"
#include "book/registry.h"
#include "control/command_line.h"
#include "control/fulltext.h"
#include "control/inline_pictures.h"
#include "control/prompt.h"
#include "control/settings.h"
#include "control/startup.h"
#include "search/searcher.h"
#include "text/display.h"
#include "text/gaiji_map.h"

namespace dic {

struct Session : DictionarySwitch {
  Session() { display.switcher = this; }
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Settings settings;
  Registry registry;
  BookAccess book;
  GaijiMap gaiji_map;
  Searcher search{book, settings};
  Display display{search, registry, gaiji_map, settings, settings};
  PromptState prompt_state;
  Startup startup;
  OptionParser option_parser;
  FulltextState fulltext;
  InlinePictures inline_pictures{*this};
  // The gaiji mapping file of every book (a configuration's map line; -M
  // overrides every other), and the file whose mappings gaiji_map holds
  // now: a book with a map of its own has that one while it is current.
  std::string shared_map;
  std::string loaded_map;

  // The display shows a hit or a reference of another dictionary: it is
  // opened as select_dictionary does; a failed switch back to the one that
  // was current ends dic with status 1, as after a search over several.
  int switch_dictionary(int16_t number) override;
  void switch_back(int16_t number) override;
};

// Finds the first CD-ROM drive (query_cdrom_drive, book/registry.h); it
// becomes the device setting unless -d gave one. 0, or -1 without a drive.
int find_cdrom_drive(Session& session);

// Opens the entry's book (open_book, book/registry.h) and loads its index
// table, and its own gaiji map or the shared one (unless -M gave one);
// prints why it failed. 0 or -1.
int open_dictionary(Session& session, DictionaryEntry* entry);

// Chooses a dictionary as choose_dictionary (book/registry.h) does, opens it
// and makes it current. 0, or -1 at end of input or when the chosen
// dictionary cannot be opened (the current one stays).
int select_dictionary(Session& session, int16_t number, const char* ready_answer);

}  // namespace dic

#endif  // DIC_CONTROL_SESSION_H_
