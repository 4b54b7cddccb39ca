// The prompt loop, the command-line keywords and the search over the
// selected dictionaries.
#include "control/prompt.h"

#include <cstring>
#include <string>

#include "book/registry.h"
#include "codec/text_scan.h"
#include "control/commands.h"
#include "control/settings.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/line_history.h"
#include "platform/process.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"
#include "text/json_output.h"

namespace dic {

PromptState prompt_state;

namespace {

constexpr unsigned char kCR = 0x0D;
// The longest command-line keyword that is handled as the first typed line.
constexpr size_t kFirstLineMax = 127;
// The most characters a typed line holds.
constexpr size_t kTypedMax = kLineMax - 1;

unsigned char* line_text() { return prompt_state.record + 2; }

// Puts text into the line buffer as if it had been typed, cut to what a line
// holds on a character boundary; returns its length there.
size_t set_line(const char* text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const size_t length = std::strlen(text);
  size_t n = 0;
  while (n < length) {
    const size_t l = codec::is_sjis_lead(s[n]) && n + 1 < length ? 2 : 1;
    if (n + l > kTypedMax) break;
    n += l;
  }
  std::memcpy(line_text(), text, n);
  line_text()[n] = '\0';
  prompt_state.record[1] = static_cast<unsigned char>(n);
  return n;
}

// Reads a line with the line editor, the previous line as template. Returns
// kEndOfInput when input ended before anything was typed.
int read_typed_line() {
  unsigned char* record = prompt_state.record;
  record[0] = kLineMax;
  const size_t template_length = record[1];
  record[2 + template_length] = kCR;
  const bool history = platform::history_enabled();
  const int result =
      platform::dos_buffered_input(record, history ? &platform::history_lines() : nullptr);
  size_t typed = record[1];
  if (typed > kTypedMax) typed = kTypedMax;
  record[1] = static_cast<unsigned char>(typed);
  line_text()[typed] = '\0';
  put_lf();
  if (result == platform::kEndOfInput && typed == 0) return platform::kEndOfInput;
  if (history) platform::history_add(reinterpret_cast<const char*>(line_text()));
  return 0;
}

}  // namespace

void search_selected(const char* line) {
  if (registry.selection_count <= 1) {
    clear_references();
    if (settings.json) {
      json_search(line);
    } else {
      report_hits(search_line(line));
    }
    return;
  }
  int16_t count = registry.selection_count;
  if (count > 10) count = 10;
  for (int16_t i = 0; i < count; ++i) {
    const int16_t number = registry.selection_list[i];
    if (select_dictionary(number, nullptr) != 0) continue;
    if (settings.json) {
      json_search(line);
      continue;
    }
    platform::out_printf("%2d:%s\n", number, registry.current->title);
    report_hits(search_line(line));
  }
  if (select_dictionary(registry.selection_list[0], nullptr) != 0) platform::dos_exit(1);
}

void act_on_pending_keys() {
  while (command_keys.pending_key != 0) {
    const int16_t code = command_keys.pending_key;
    if (code == kKeyPgUp) {
      if (entry_display.page_to_return == entry_display.page_counter &&
          entry_display.page_to_return > 0)
        --entry_display.page_to_return;
      console_writer.skip_flag = true;
      show_hit_list_again();
    } else if (code == kKeyF12 || code == kKeyShiftF12 || code == kKeyCtrlF12) {
      show_recent_reference();
    } else if (settings.entry && code >= 1 && code <= 50) {
      show_hits_from(code - 1);
    } else if (code >= 1 && code <= text_decoder.references.count) {
      show_reference(code - 1);
    } else {
      command_keys.pending_key = 0;
    }
  }
}

int handle_line(const char* line) {
  if (line[0] == '/') {
    // A hit number is digits alone, held to 32767.
    const char* end = line + 1;
    const bool digits = line[1] >= '0' && line[1] <= '9';
    const int n = digits ? static_cast<int>(codec::read_decimal(line + 1, 0, 32767, &end)) : 0;
    if (settings.entry && n != 0) {
      if (*end == '\0') {
        show_hits_from(n - 1);
        return 0;
      }
      if (end[0] == 's' && end[1] == '\0') {
        write_hit_to_file(n - 1);
        return 0;
      }
    }
    return run_command(line) != 0 ? -1 : 0;
  }
  if (line[0] == '\0') return 0;
  start_new_search();
  search_selected(line);
  return 0;
}

int run_keywords(int keywords, char** argv) {
  // The keywords before the last, with a wait for a key after each unless
  // in text mode (the end of input does not stop them).
  for (int k = 1; k < keywords; ++k) {
    search_selected(argv[k]);
    if (settings.text == 0) platform::bios_key_read();
  }
  if (keywords <= 0) return 0;
  const char* last = argv[keywords];
  if (settings.text == 1) {
    search_selected(last);
    return -1;
  }
  // The last keyword is the first typed line, and its template.
  set_line(last);
  const size_t length = std::strlen(last);
  if (length >= 1 && length <= kFirstLineMax) {
    return handle_line(reinterpret_cast<const char*>(line_text()));
  }
  return 0;
}

int prompt_turn() {
  if (settings.text == 1) settings.text = 2;
  act_on_pending_keys();
  platform::out_write(">");
  platform::out_flush();
  const int key = platform::bios_key_wait();
  follow_screen_size();
  // The end of input at the prompt ends dic, as /quit does.
  if (key == platform::kEndOfInput) return -1;
  if (map_special_key(static_cast<uint16_t>(key)) != 0) {
    const int read = platform::bios_key_read();
    map_special_key(static_cast<uint16_t>(read));
    put_cr();
    return 0;
  }
  if (read_typed_line() == platform::kEndOfInput) return -1;
  return handle_line(reinterpret_cast<const char*>(line_text()));
}

void run_prompt(int keywords, char** argv) {
  // Lines typed on a terminal are kept between runs; a script's are not.
  if (platform::keyboard_edits_lines()) {
    const std::string path = platform::history_file_path();
    if (!path.empty()) platform::history_open(path);
  }
  if (run_keywords(keywords, argv) == 0) {
    while (prompt_turn() == 0) {
    }
  }
  // With --json, as grep: 1 when nothing was found.
  platform::dos_exit(settings.json && !json_output.found ? 1 : 0);
}

}  // namespace dic
