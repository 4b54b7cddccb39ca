// The prompt loop, the command-line keywords and the search over the
// selected dictionaries.
#include "control/prompt.h"

#include <cstring>
#include <string>

#include "book/registry.h"
#include "control/commands.h"
#include "control/session.h"
#include "control/settings.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/line_history.h"
#include "platform/process.h"
#include "platform/text_scan.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"
#include "text/json_output.h"

namespace dic {

namespace {

constexpr unsigned char kCR = 0x0D;
// The longest command-line keyword that is handled as the first typed line.
constexpr size_t kFirstLineMax = 127;
// The most characters a typed line holds.
constexpr size_t kTypedMax = kLineMax - 1;

unsigned char* line_text(Session& session) { return session.prompt_state.record + 2; }

// Puts text into the line buffer as if it had been typed, cut to what a line
// holds on a character boundary; returns its length there.
size_t set_line(Session& session, const char* text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  const size_t length = std::strlen(text);
  size_t n = 0;
  while (n < length) {
    const size_t l = platform::is_sjis_lead(s[n]) && n + 1 < length ? 2 : 1;
    if (n + l > kTypedMax) break;
    n += l;
  }
  std::memcpy(line_text(session), text, n);
  line_text(session)[n] = '\0';
  session.prompt_state.record[1] = static_cast<unsigned char>(n);
  return n;
}

// Reads a line with the line editor, the previous line as template. Returns
// kEndOfInput when input ended before anything was typed.
int read_typed_line(Session& session) {
  unsigned char* record = session.prompt_state.record;
  record[0] = kLineMax;
  const size_t template_length = record[1];
  record[2 + template_length] = kCR;
  const bool history = platform::history_enabled();
  const int result =
      platform::dos_buffered_input(record, history ? &platform::history_lines() : nullptr);
  size_t typed = record[1];
  if (typed > kTypedMax) typed = kTypedMax;
  record[1] = static_cast<unsigned char>(typed);
  line_text(session)[typed] = '\0';
  put_lf(session.display);
  if (result == platform::kEndOfInput && typed == 0) return platform::kEndOfInput;
  if (history) platform::history_add(reinterpret_cast<const char*>(line_text(session)));
  return 0;
}

}  // namespace

void search_selected(Session& session, const char* line) {
  if (session.registry.selection_count <= 1) {
    clear_references(session.display);
    if (session.settings.json) {
      json_search(session.display, line);
    } else {
      report_hits(session.display, search_line(session.search, line));
    }
    return;
  }
  int16_t count = session.registry.selection_count;
  if (count > 10) count = 10;
  for (int16_t i = 0; i < count; ++i) {
    const int16_t number = session.registry.selection_list[i];
    if (select_dictionary(session, number, nullptr) != 0) continue;
    if (session.settings.json) {
      json_search(session.display, line);
      continue;
    }
    platform::out_printf("%2d:%s\n", number, session.registry.current->title);
    report_hits(session.display, search_line(session.search, line));
  }
  if (select_dictionary(session, session.registry.selection_list[0], nullptr) != 0)
    platform::dos_exit(1);
}

void act_on_pending_keys(Session& session) {
  while (session.display.command_keys.pending_key != 0) {
    const int16_t code = session.display.command_keys.pending_key;
    if (code == kKeyPgUp) {
      if (session.display.entry_display.page_to_return ==
              session.display.entry_display.page_counter &&
          session.display.entry_display.page_to_return > 0)
        --session.display.entry_display.page_to_return;
      session.display.console_writer.skip_flag = true;
      show_hit_list_again(session.display);
    } else if (code == kKeyF12 || code == kKeyShiftF12 || code == kKeyCtrlF12) {
      show_recent_reference(session.display);
    } else if (session.settings.entry && code >= 1 && code <= 50) {
      show_hits_from(session.display, code - 1);
    } else if (code >= 1 && code <= session.display.text_decoder.references.count) {
      show_reference(session.display, code - 1);
    } else {
      session.display.command_keys.pending_key = 0;
    }
  }
}

int handle_line(Session& session, const char* line) {
  if (line[0] == '/') {
    // A hit number is digits alone, held to 32767.
    const char* end = line + 1;
    const bool digits = line[1] >= '0' && line[1] <= '9';
    const int n = digits ? static_cast<int>(platform::read_decimal(line + 1, 0, 32767, &end)) : 0;
    if (session.settings.entry && n != 0) {
      if (*end == '\0') {
        show_hits_from(session.display, n - 1);
        return 0;
      }
      if (end[0] == 's' && end[1] == '\0') {
        write_hit_to_file(session.display, n - 1);
        return 0;
      }
    }
    return run_command(session, line) != 0 ? -1 : 0;
  }
  if (line[0] == '\0') return 0;
  start_new_search(session.display);
  search_selected(session, line);
  return 0;
}

int run_keywords(Session& session, int keywords, char** argv) {
  // The keywords before the last, with a wait for a key after each unless
  // in text mode (the end of input does not stop them).
  for (int k = 1; k < keywords; ++k) {
    search_selected(session, argv[k]);
    if (session.settings.text == 0) platform::bios_key_read();
  }
  if (keywords <= 0) return 0;
  const char* last = argv[keywords];
  if (session.settings.text == 1) {
    search_selected(session, last);
    return -1;
  }
  // The last keyword is the first typed line, and its template.
  set_line(session, last);
  const size_t length = std::strlen(last);
  if (length >= 1 && length <= kFirstLineMax) {
    return handle_line(session, reinterpret_cast<const char*>(line_text(session)));
  }
  return 0;
}

int prompt_turn(Session& session) {
  if (session.settings.text == 1) session.settings.text = 2;
  act_on_pending_keys(session);
  platform::out_write(">");
  platform::out_flush();
  const int key = platform::bios_key_wait();
  follow_screen_size(session.settings);
  // The end of input at the prompt ends dic, as /quit does.
  if (key == platform::kEndOfInput) return -1;
  if (map_special_key(session.display, static_cast<uint16_t>(key)) != 0) {
    const int read = platform::bios_key_read();
    map_special_key(session.display, static_cast<uint16_t>(read));
    put_cr(session.display);
    return 0;
  }
  if (read_typed_line(session) == platform::kEndOfInput) return -1;
  return handle_line(session, reinterpret_cast<const char*>(line_text(session)));
}

void run_prompt(Session& session, int keywords, char** argv) {
  // Lines typed on a terminal are kept between runs; a script's are not.
  if (platform::keyboard_edits_lines()) {
    const std::string path = platform::history_file_path();
    if (!path.empty()) platform::history_open(path);
  }
  if (run_keywords(session, keywords, argv) == 0) {
    while (prompt_turn(session) == 0) {
    }
  }
  // With --json, as grep: 1 when nothing was found.
  platform::dos_exit(session.settings.json && !session.display.json_output.found ? 1 : 0);
}

}  // namespace dic
