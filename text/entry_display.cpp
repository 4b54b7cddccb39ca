// The entry display and its navigation.
#include "text/entry_display.h"

#include <string>

#include "book/registry.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "book/char_codes.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/pager.h"

namespace dic {

EntryDisplay entry_display;

namespace {

// The result lines, in Shift-JIS.
struct ResultTexts {
  std::string none = platform::utf8_to_sjis("<< 見当たりません >>\n");
  std::string too_many = platform::utf8_to_sjis("<< たくさんあります >>\n");
  std::string ambiguous = platform::utf8_to_sjis("<< 曖昧な検索です >>\n");
  std::string count = platform::utf8_to_sjis("< %d項目 >\n");
};
const ResultTexts& result_texts() {
  static const ResultTexts texts;
  return texts;
}

// Opens the dictionary a position belongs to for as long as the scope
// lives, and the dictionary that was current afterwards. Nothing is opened
// when the position belongs to the current dictionary (or its dictionary is
// not known). Opening prints nothing unless it fails; when the dictionary
// that was current cannot be opened again, dic ends with status 1, as after
// a search over several dictionaries.
class DictionaryScope {
 public:
  explicit DictionaryScope(int16_t wanted) {
    const int16_t now = current_dictionary_number();
    if (wanted <= 0 || now <= 0 || wanted == now) return;
    restore_ = now;
    ok_ = select_dictionary(wanted, nullptr) == 0;
  }
  ~DictionaryScope() {
    if (restore_ > 0 && select_dictionary(restore_, nullptr) != 0) platform::dos_exit(1);
  }
  DictionaryScope(const DictionaryScope&) = delete;
  DictionaryScope& operator=(const DictionaryScope&) = delete;

  // False when the wanted dictionary could not be opened.
  bool ok() const { return ok_; }

 private:
  int16_t restore_ = 0;
  bool ok_ = true;
};

// Gives the reference slots numbered since the last look the current
// dictionary.
void tag_new_references() {
  int16_t count = text_decoder.references.count;
  if (count > kReferenceSlots) count = kReferenceSlots;
  if (count < entry_display.tagged_references) entry_display.tagged_references = count;
  if (entry_display.tagged_references == count) return;
  const int16_t number = current_dictionary_number();
  for (int16_t k = entry_display.tagged_references; k < count; ++k)
    entry_display.reference_dictionary[k] = number;
  entry_display.tagged_references = count;
}

// At each new page: the last three references of the page just left become
// the recent references, and the next page numbers its own from 1.
void keep_recent_references() {
  tag_new_references();
  entry_display.recent_count = 0;
  while (entry_display.recent_count < kRecentReferences && text_decoder.references.count > 0) {
    --text_decoder.references.count;
    entry_display.recent[entry_display.recent_count] =
        text_decoder.references.slots[text_decoder.references.count];
    entry_display.recent_dictionary[entry_display.recent_count] =
        entry_display.reference_dictionary[text_decoder.references.count];
    ++entry_display.recent_count;
  }
  clear_references();
}

void new_page() {
  keep_recent_references();
  command_keys.pending_key = 0;
  entry_display.lines_on_page = 0;
  ++entry_display.page_counter;
}

enum class PageEnd { kGoOn, kNextHit, kStop };

// What a terminal shows below the page while dic waits at its end.
constexpr char kPageEndHint[] = "-- more: any key, End next entry, Esc stop --";

// Waits for a keystroke at a page end (left in the buffer); kEndOfInput
// when input has ended. A terminal resized meanwhile sets the next page's
// length. With hint set, a hint on the terminal says that dic waits; it is
// gone before the key is acted on.
int wait_key(bool hint) {
  if (hint) platform::console_show_hint(kPageEndHint);
  const int key = platform::bios_key_wait();
  if (hint) platform::console_erase_hint();
  follow_screen_size();
  return key;
}

// Reads the keystroke at a page end and acts on it (rule 5).
PageEnd read_page_key() {
  const int key = platform::bios_key_read();
  if (key == platform::kEndOfInput) {
    // The end of input stops the display, as Escape does.
    entry_display.last_key = platform::kKeyEscape;
    command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  const uint16_t keystroke = static_cast<uint16_t>(key);
  entry_display.last_key = keystroke;
  const int16_t code = map_special_key(keystroke);
  if (code == kKeyPgDn) {
    new_page();
    return PageEnd::kGoOn;
  }
  if (code == kKeyEnd) {
    reset_text_pending();
    command_keys.pending_key = 0;
    clear_references();
    entry_display.lines_on_page = 0;
    put_lf();
    return PageEnd::kNextHit;
  }
  if (keystroke == platform::kKeyEscape || keystroke == platform::kKeyQ ||
      keystroke == platform::kKeyA || code != 0) {
    return PageEnd::kStop;
  }
  new_page();
  return PageEnd::kGoOn;
}

// What happens when the lines on the page reach the page length.
PageEnd page_end() {
  if (settings.extract) {
    if (!entry_display.gaiji_seen) {
      new_page();
      return PageEnd::kGoOn;
    }
    if (settings.unattended) {
      // As after a key that turns the page.
      put_lf();
      platform::out_write("------------\n");
      entry_display.gaiji_seen = false;
      console_writer.skip_flag = true;
      new_page();
      return PageEnd::kGoOn;
    }
    // Extract mode waits here even with -t, which turns the other waits of
    // command-line keywords off: the hint always says so.
    if (wait_key(true) == platform::kEndOfInput) {
      entry_display.last_key = platform::kKeyEscape;
      command_keys.pending_key = 0;
      return PageEnd::kStop;
    }
    put_lf();
    platform::out_write("------------\n");
    platform::out_flush();
    entry_display.gaiji_seen = false;
    console_writer.skip_flag = true;
    return read_page_key();
  }
  if (console_writer.skip_flag) {
    if (entry_display.page_to_return - 1 <= entry_display.page_counter)
      console_writer.skip_flag = false;
    new_page();
    return PageEnd::kGoOn;
  }
  if (settings.text == 1) {
    new_page();
    return PageEnd::kGoOn;
  }
  // The hint shows with the page on the terminal, not with -t, whose text
  // may go to a file.
  const int key = wait_key(settings.text == 0);
  if (key == platform::kEndOfInput) {
    entry_display.last_key = platform::kKeyEscape;
    command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  if (key == platform::kKeySlash && settings.entry) {
    // The slash stays in the buffer and begins the prompt's line.
    command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  return read_page_key();
}

// The hit as a position of its own: the caller's slot may be overwritten by
// the page ends of the display.
Hit hit_at(const TextPosition& position) {
  Hit hit;
  hit.block = position.block;
  hit.offset = position.offset;
  return hit;
}

bool is_hit(int i) { return i >= 0 && i < entry_display.hit_count && i < kMaxHits; }

}  // namespace

int16_t current_dictionary_number() {
  int16_t number = 1;
  for (const DictionaryEntry* e = registry.entries; e != nullptr; e = e->next, ++number) {
    if (e == registry.current) return number;
  }
  return 0;
}

void clear_references() {
  text_decoder.references.count = 0;
  entry_display.tagged_references = 0;
}

void start_new_search() {
  command_keys.pending_key = 0;
  clear_references();
  entry_display.hit_count = 0;
  text_decoder.heading_counter = 0;
}

void note_unmapped_gaiji() {
  text_decoder.unmapped_gaiji_signal = false;
  if (!entry_display.gaiji_seen) entry_display.lines_on_page = 0;
  entry_display.gaiji_seen = true;
  console_writer.skip_flag = false;
}

int show_entries(const Hit* hits, int n) {
  follow_screen_size();
  cursor_hide();
  entry_display.lines_on_page = 0;
  platform::out_flush();
  reset_text_pending();
  entry_display.page_counter = 0;
  entry_display.gaiji_seen = false;
  if (entry_display.page_to_return == 0) console_writer.skip_flag = false;
  if (settings.extract) console_writer.skip_flag = true;
  tag_new_references();

  bool first_line = true;
  for (int h = 0; h < n; ++h) {
    const Hit hit = hits[h];
    if (begin_entry_text(hit.block, hit.offset) != 0) {
      command_keys.pending_key = 0;
      put_lf();
      restore_cursor();
      return -1;
    }
    reset_line_store(false);
    bool next_hit = false;
    while (!next_hit) {
      char* line = next_line();
      if (line == nullptr) break;
      tag_new_references();
      if (text_decoder.unmapped_gaiji_signal) note_unmapped_gaiji();
      if (entry_display.file_mode) {
        write_output_file(line);
        restore_cursor();
        return -1;
      }
      ++entry_display.lines_on_page;
      // A line setting of 0 or below means no page ends, as in the pager.
      if (settings.line > 0 && entry_display.lines_on_page >= settings.line) {
        const PageEnd result = page_end();
        if (result == PageEnd::kStop) {
          put_lf();
          restore_cursor();
          return -1;
        }
        if (result == PageEnd::kNextHit) {
          next_hit = true;
          continue;
        }
      }
      if (!first_line && !console_writer.skip_flag) put_lf();
      console_write_line(line);
      first_line = false;
    }
  }
  put_lf();
  restore_cursor();
  return 0;
}

void report_hits(int n) {
  if (n < 0) n = 0;
  if (n > kMaxHits) n = kMaxHits;
  if (settings.serach_index) {
    if (const IndexEntry* index = chosen_index()) {
      platform::out_printf("Search Index is %s\n", index_type_name(index));
    }
    if (index_search.dictionary_form[0] != 0) {
      platform::out_write("Dictionary Form is ");
      print_jis(index_search.dictionary_form, kJisStringMax);
      platform::out_write("\n");
    }
  }
  const ResultTexts& texts = result_texts();
  if (n == 0) {
    platform::out_write(texts.none);
  } else if (n >= kMaxHits) {
    platform::out_write(texts.too_many);
  } else if (index_search.ambiguous) {
    platform::out_write(texts.ambiguous);
  } else if (n == 1) {
    platform::out_write("\n");
  } else {
    platform::out_printf(texts.count.c_str(), n);
  }
  entry_display.hit_count = static_cast<int16_t>(n);
  entry_display.hits_dictionary = current_dictionary_number();
  console_writer.skip_flag = false;
  show_entries(index_search.hit_list, n);
  entry_display.page_to_return = entry_display.page_counter;
}

void show_hit_list_again() {
  text_decoder.heading_counter = 0;
  clear_references();
  command_keys.pending_key = 0;
  put_lf();
  put_lf();
  if (entry_display.hit_count != 0) {
    DictionaryScope scope(entry_display.hits_dictionary);
    if (scope.ok()) show_entries(index_search.hit_list, entry_display.hit_count);
  }
  entry_display.page_to_return = entry_display.page_counter;
}

void show_hits_from(int i) {
  const int16_t saved_page_to_return = entry_display.page_to_return;
  entry_display.last_key = 0;
  entry_display.page_counter = 0;
  entry_display.page_to_return = 0;
  clear_references();
  command_keys.pending_key = 0;
  settings.entry = false;

  // Shows the hits from i to the end (nothing when i is not a hit).
  auto show_from_i = [i]() {
    if (!is_hit(i)) return;
    DictionaryScope scope(entry_display.hits_dictionary);
    if (scope.ok()) show_entries(index_search.hit_list + i, entry_display.hit_count - i);
  };

  put_lf();
  show_from_i();
  entry_display.page_to_return = entry_display.page_counter;

  for (;;) {
    if (entry_display.last_key == platform::kKeyQ) break;
    if (entry_display.last_key == platform::kKeyA) {
      command_keys.pending_key = kKeyPgUp;
      break;
    }
    if (command_keys.pending_key == 0) {
      platform::out_write("#");
      platform::out_flush();
      const int key = platform::bios_key_wait();
      // The end of input acts as q.
      if (key == platform::kEndOfInput) {
        put_cr();
        break;
      }
      const uint16_t keystroke = static_cast<uint16_t>(key);
      if (keystroke == platform::kKeyA) {
        platform::bios_key_read();
        put_cr();
        command_keys.pending_key = kKeyPgUp;
        break;
      }
      // A command key, q, Enter and Escape are taken here; any other key
      // stays in the buffer and begins the next typed line, so that "/quit"
      // typed at "#" runs /quit.
      const bool taken = map_special_key(keystroke) != 0 || keystroke == platform::kKeyQ ||
                         keystroke == platform::kKeyEnter || keystroke == platform::kKeyEscape;
      if (taken) platform::bios_key_read();
    }
    put_cr();
    if (command_keys.pending_key == 0) break;
    const int16_t code = command_keys.pending_key;
    if (code == kKeyPgUp) {
      if (entry_display.page_to_return == entry_display.page_counter &&
          entry_display.page_to_return > 0)
        --entry_display.page_to_return;
      console_writer.skip_flag = true;
      clear_references();
      command_keys.pending_key = 0;
      put_lf();
      put_lf();
      show_from_i();
      entry_display.page_to_return = entry_display.page_counter;
    } else if (code == kKeyF12 || code == kKeyShiftF12 || code == kKeyCtrlF12) {
      show_recent_reference();
    } else if (code >= 1 && code <= text_decoder.references.count) {
      show_reference(code - 1);
    } else {
      command_keys.pending_key = 0;
    }
  }

  settings.entry = true;
  entry_display.page_to_return = saved_page_to_return;
  entry_display.page_counter = 0;
}

int show_reference(int k) {
  console_writer.skip_flag = false;
  command_keys.pending_key = 0;
  if (k < 0 || k >= kReferenceSlots) return -1;
  platform::out_printf("---<%d>---\n", k + 1);
  platform::out_flush();
  const Hit hit = hit_at(text_decoder.references.slots[k]);
  tag_new_references();
  const int16_t dictionary =
      k < entry_display.tagged_references ? entry_display.reference_dictionary[k] : 0;
  int result = -1;
  {
    DictionaryScope scope(dictionary);
    if (scope.ok()) result = show_entries(&hit, 1);
  }
  entry_display.page_counter = 0;
  return result;
}

void show_recent_reference() {
  const int j = ((command_keys.pending_key >> 1) & 7) - 3;
  console_writer.skip_flag = false;
  command_keys.pending_key = 0;
  if (j >= 0 && j < kRecentReferences && entry_display.recent_count >= j + 1) {
    platform::out_printf("---<%d>---\n", -j);
    platform::out_flush();
    const Hit hit = hit_at(entry_display.recent[j]);
    DictionaryScope scope(entry_display.recent_dictionary[j]);
    if (scope.ok()) show_entries(&hit, 1);
  }
  entry_display.page_counter = 0;
}

void write_hit_to_file(int i) {
  const int16_t saved_page_to_return = entry_display.page_to_return;
  entry_display.page_counter = 0;
  entry_display.page_to_return = 0;
  entry_display.file_mode = true;
  text_decoder.numbering_off = true;
  if (is_hit(i)) {
    DictionaryScope scope(entry_display.hits_dictionary);
    if (scope.ok()) show_entries(index_search.hit_list + i, 1);
  }
  entry_display.page_to_return = saved_page_to_return;
  entry_display.file_mode = false;
  text_decoder.numbering_off = false;
  entry_display.page_counter = 0;
}

}  // namespace dic
