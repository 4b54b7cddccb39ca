// What one display of entries holds: the body text decoder, the line store,
// the console writer, the entry display with its references, the JSON
// output and the command keys; and, from the session above, the searcher
// whose book it reads, the registry it names dictionaries from, the gaiji
// map, the settings it reads and the page size it follows.
#ifndef DIC_TEXT_DISPLAY_H_
#define DIC_TEXT_DISPLAY_H_

#include <cstdint>

#include "book/registry.h"
#include "search/searcher.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"
#include "text/gaiji_map.h"
#include "text/json_output.h"
#include "text/pager.h"

namespace dic {

// The settings the display reads; the program's settings are one.
struct DisplayOptions : DecoderOptions {
  bool menu = false;               // -m: the pager in menu mode
  const char* output_e = nullptr;  // -o: file for the entry-writing command
  int16_t text = 0;                // -t: 0 teletype and waits; 1 direct output; 2 prompt with -t
  // Standard output is no terminal and keywords are given: no display
  // waits for a key and the cursor is left alone.
  bool unattended = false;
  // Standard output is a file or a pipe: the count and result lines before
  // the entries go to standard error, so that the output holds only entries
  // (dic WORD | head -1 gives the first heading).
  bool counts_on_stderr = false;
  // The entries' lines carry SGR escape sequences: the heading in bold, the
  // reference marks and the commonness mark "(P)" in colour (--color).
  bool styled = false;
};

// The owner of the current book, as the display asks it to show a hit or a
// reference of another dictionary than the current one.
class DictionarySwitch {
 public:
  virtual ~DictionarySwitch() = default;
  // Makes dictionary `number` (from 1) current: 0, or -1 when it cannot be
  // opened (the current one stays).
  virtual int switch_dictionary(int16_t number) = 0;
  // Makes the dictionary that was current before switch_dictionary current
  // again; what follows when it cannot be opened is the owner's.
  virtual void switch_back(int16_t number) = 0;
};

// What shows a page's pictures inline, after the line that holds a
// picture's mark, where the terminal can (control/inline_pictures.h).
class PictureShower {
 public:
  virtual ~PictureShower() = default;
  // Shows picture n (from 1) of the page below the line just written: the
  // count of rows it took, 0 when it shows nothing.
  virtual int show_picture(int n) = 0;
};

struct Display {
  Display(Searcher& searcher_, const Registry& registry_, const GaijiMap& gaiji_map_,
          const DisplayOptions& options_, PageSize& page_)
      : searcher(searcher_),
        registry(registry_),
        gaiji_map(gaiji_map_),
        options(options_),
        page(page_) {}
  // Frees the stored lines.
  ~Display() { reset_line_store(*this, false); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Searcher& searcher;
  const Registry& registry;
  const GaijiMap& gaiji_map;
  const DisplayOptions& options;
  PageSize& page;
  // Where the hits and references of other dictionaries are opened; none:
  // they are shown from the current one.
  DictionarySwitch* switcher = nullptr;
  // Where the page's pictures are shown inline; none: their marks alone.
  PictureShower* picture_shower = nullptr;

  TextDecoder text_decoder;
  LineStore line_store;
  ConsoleWriter console_writer;
  EntryDisplay entry_display;
  JsonOutput json_output;
  CommandKeys command_keys;
};

// Entry mode (-e), unless the hits are being listed from one of them.
inline bool entry_mode(const Display& display) {
  return display.options.entry && !display.text_decoder.listing_hits;
}

}  // namespace dic

#endif  // DIC_TEXT_DISPLAY_H_
