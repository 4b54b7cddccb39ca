// The session: the owner of the current book.
#include "control/session.h"

#include "book/registry.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "search/index_table.h"
#include "text/gaiji_map.h"

namespace dic {

Session::~Session() {
  registry_reset(registry);
  free_gaiji_map(gaiji_map);
  command_line_reset(option_parser);
}

int Session::switch_dictionary(int16_t number) { return select_dictionary(*this, number, nullptr); }

void Session::switch_back(int16_t number) {
  if (select_dictionary(*this, number, nullptr) != 0) platform::dos_exit(1);
}

int find_cdrom_drive(Session& session) {
  if (query_cdrom_drive(session.registry) != 0) return -1;
  if (!session.settings.device) session.settings.device = cdrom_drive_text(session.registry);
  return 0;
}

// Loads the gaiji map the book uses when it is not the one loaded: its own,
// else the shared one, else none. One that cannot be read is said once.
void use_gaiji_map_of(Session& session, const DictionaryEntry& entry) {
  if (session.settings.mapfile) return;
  const std::string& wanted = entry.gaiji_map.empty() ? session.shared_map : entry.gaiji_map;
  if (wanted == session.loaded_map) return;
  session.loaded_map = wanted;
  if (wanted.empty()) {
    free_gaiji_map(session.gaiji_map);
    return;
  }
  if (load_gaiji_map(session.gaiji_map, wanted.c_str()) != 0 && !session.gaiji_map.failure_said)
    platform::err_printf("dic: cannot read the gaiji mapping file %s\n",
                         platform::user_to_sjis(wanted).c_str());
}

int open_dictionary(Session& session, DictionaryEntry* entry) {
  if (open_book(session.book, entry) != 0) return -1;
  if (load_index_table(session.search) != 0) {
    platform::err_printf("Dictionary Init Error %s\n", entry->title);
    return -1;
  }
  use_gaiji_map_of(session, *entry);
  return 0;
}

int select_dictionary(Session& session, int16_t number, const char* ready_answer) {
  DictionaryEntry* entry = choose_dictionary(session.registry, number, ready_answer);
  if (!entry) return -1;
  if (open_dictionary(session, entry) != 0) return -1;
  session.registry.current = entry;
  return 0;
}

}  // namespace dic
