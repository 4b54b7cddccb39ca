// The reset of every module, in the order they build on each other: the
// modules that hold others' data first.
#include "control/program_reset.h"

#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/command_line.h"
#include "control/prompt.h"
#include "control/settings.h"
#include "control/startup.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/iso9660.h"
#include "platform/keyboard.h"
#include "platform/line_history.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "search/key_prep.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"
#include "text/gaiji_map.h"
#include "text/json_output.h"
#include "text/pager.h"

namespace dic {

// Assigning a newly constructed object restores a module's initial values; modules without such an
// object go through functions of their own.
void reset_program() {
  // Byte 1 goes back to 0, so the next line read has no old template.
  prompt_state = PromptState();
  entry_display = EntryDisplay();
  json_output = JsonOutput();
  reset_line_store(false);
  line_store = LineStore();
  console_writer = ConsoleWriter();
  text_decoder = TextDecoder();
  // Freed before the assignment, which overwrites what the free works from; the index tables below
  // follow the same order.
  free_gaiji_map();
  gaiji_map = GaijiMap();
  index_search = IndexSearchState();
  key_prep = KeyPrepState();
  free_multi_index_tables();
  index_table = IndexTableState();
  registry_reset();
  sector_cache_reset_for_test();
  disc_directory = DiscDirectory();
  platform::mscdex_reset(nullptr);
  platform::iso_reset();
  command_keys = CommandKeys();
  // resize_count returns to 0 too, the value follow_screen_size() next compares.
  settings = Settings();
  startup = Startup();
  command_line_reset();
  platform::charset_reset();
  platform::forget_user_defined_codes();
  platform::keyboard_reset();
  platform::history_reset();
  // Last, so that output buffered by any step above goes too.
  platform::console_reset();
}

}  // namespace dic
