// The prompt loop, the command-line keywords and the search over the
// selected dictionaries.
#include "control/prompt.h"

#include <cstring>
#include <string>

#include "book/registry.h"
#include "codec/text_scan.h"
#include "control/commands.h"
#include "control/fulltext.h"
#include "control/session.h"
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
    const size_t l = codec::is_sjis_lead(s[n]) && n + 1 < length ? 2 : 1;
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
  // The typed line ends where its prompt was shown.
  if (platform::console_prompts_on_output()) {
    put_lf(session.display);
  } else {
    platform::out_prompt("\n");
  }
  if (result == platform::kEndOfInput && typed == 0) return platform::kEndOfInput;
  if (history) platform::history_add(reinterpret_cast<const char*>(line_text(session)));
  return 0;
}

}  // namespace

void search_selected(Session& session, const char* line) {
  const char* fulltext = fulltext_query_of(session, line);
  if (session.registry.selection_count <= 1) {
    clear_references(session.display);
    if (fulltext != nullptr) {
      show_fulltext_search(session, line, fulltext);
    } else if (session.settings.json) {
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
    if (fulltext != nullptr && session.settings.json) {
      show_fulltext_search(session, line, fulltext);
      continue;
    }
    if (session.settings.json) {
      json_search(session.display, line);
      continue;
    }
    platform::out_printf("%2d:%s\n", number, session.registry.current->title);
    if (fulltext != nullptr) {
      show_fulltext_search(session, line, fulltext);
    } else {
      report_hits(session.display, search_line(session.search, line));
    }
  }
  if (select_dictionary(session, session.registry.selection_list[0], nullptr) != 0)
    platform::dos_exit(1);
}

int16_t act_on_key(Session& session, int16_t code, int from) {
  Display& display = session.display;
  EntryDisplay& d = display.entry_display;
  if (code == kKeyPgUp) {
    // Back a page: the list again from its first hit, written from the page
    // before the one left.
    if (d.page_to_return == d.page_counter && d.page_to_return > 0) --d.page_to_return;
    display.console_writer.skip_flag = true;
    return show_hit_list_again(display, from);
  }
  if (code == kKeyF12 || code == kKeyShiftF12 || code == kKeyCtrlF12)
    return show_recent_reference(display, code);
  if (entry_mode(display) && code >= 1 && code <= 50) return show_hits_from(session, code - 1);
  if (code >= 1 && code <= display.text_decoder.references.count)
    return show_reference(display, code - 1);
  display.command_keys.pending_key = 0;
  return 0;
}

void act_on_pending_keys(Session& session) {
  // The key that ended the last display, then each that ends what it shows.
  int16_t code = session.display.command_keys.pending_key;
  while (code != 0) code = act_on_key(session, code, -1);
}

int16_t show_hits_from(Session& session, int i) {
  Display& display = session.display;
  EntryDisplay& d = display.entry_display;
  const int16_t saved_page_to_return = d.page_to_return;
  d.last_key = 0;
  d.page_counter = 0;
  d.page_to_return = 0;
  clear_references(display);
  display.command_keys.pending_key = 0;
  display.text_decoder.listing_hits = true;

  put_lf(display);
  int16_t code = show_hits(display, i);
  d.page_to_return = d.page_counter;

  for (;;) {
    if (d.last_key == platform::kKeyQ) break;
    if (d.last_key == platform::kKeyA) {
      code = kKeyPgUp;
      break;
    }
    if (code == 0) {
      platform::out_write("#");
      platform::out_flush();
      const int key = platform::bios_key_wait();
      // The end of input acts as q.
      if (key == platform::kEndOfInput) {
        put_cr(display);
        break;
      }
      const uint16_t keystroke = static_cast<uint16_t>(key);
      if (keystroke == platform::kKeyA) {
        platform::bios_key_read();
        put_cr(display);
        code = kKeyPgUp;
        break;
      }
      // A command key, q, Enter and Escape are taken here; any other key
      // stays in the buffer and begins the next typed line, so that "/quit"
      // typed at "#" runs /quit.
      code = map_special_key(display, keystroke);
      const bool taken = code != 0 || keystroke == platform::kKeyQ ||
                         keystroke == platform::kKeyEnter || keystroke == platform::kKeyEscape;
      if (taken) platform::bios_key_read();
    }
    put_cr(display);
    if (code == 0) break;
    // Entry mode is off while the hits are listed: the function keys name
    // references, and PgUp shows the list again from hit i.
    code = act_on_key(session, code, i);
  }

  display.command_keys.pending_key = code;
  display.text_decoder.listing_hits = false;
  d.page_to_return = saved_page_to_return;
  d.page_counter = 0;
  return code;
}

int handle_line(Session& session, const char* line) {
  if (line[0] == '/') {
    // A hit number is digits alone, held to 32767.
    const char* end = line + 1;
    const bool digits = line[1] >= '0' && line[1] <= '9';
    const int n = digits ? static_cast<int>(codec::read_decimal(line + 1, 0, 32767, &end)) : 0;
    if (session.settings.entry && n != 0) {
      if (*end == '\0') {
        show_hits_from(session, n - 1);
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

// What a terminal shows below the results of a command-line keyword while
// dic waits for a key before the next one.
constexpr char kNextKeywordHint[] = "-- more: any key, next keyword --";

int run_keywords(Session& session, int keywords, char** argv) {
  // The keywords before the last, with a wait for a key after each unless
  // in text mode (the end of input does not stop them).
  for (int k = 1; k < keywords; ++k) {
    search_selected(session, argv[k]);
    if (session.settings.text == 0) {
      platform::console_show_hint(kNextKeywordHint);
      platform::bios_key_read();
      platform::console_erase_hint();
    }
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
  platform::out_prompt(">");
  const int key = platform::bios_key_wait();
  follow_screen_size(session.settings);
  // The end of input at the prompt ends dic, as /quit does.
  if (key == platform::kEndOfInput) return -1;
  if (map_special_key(session.display, static_cast<uint16_t>(key)) != 0) {
    const int read = platform::bios_key_read();
    map_special_key(session.display, static_cast<uint16_t>(read));
    if (platform::console_prompts_on_output()) {
      put_cr(session.display);
    } else {
      platform::out_prompt("\r");
    }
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
