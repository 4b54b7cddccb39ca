// The entry display and its navigation.
#include "text/entry_display.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "book/char_codes.h"
#include "book/registry.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/display.h"
#include "text/pager.h"

namespace dic {

namespace {

// The result lines, in Shift-JIS.
struct ResultTexts {
  std::string none = platform::utf8_to_sjis("<< 見当たりません >>\n");
  std::string too_many = platform::utf8_to_sjis("<< たくさんあります >>\n");
  std::string ambiguous = platform::utf8_to_sjis("<< 曖昧な検索です >>\n");
  std::string count = platform::utf8_to_sjis("< %d項目 >\n");
  // The count lines of a multi-keyword search.
  std::string first_ambiguous = platform::utf8_to_sjis("\t曖昧な検索です\n");
  std::string first = platform::utf8_to_sjis("\t%d 項目\n");
  std::string later = platform::utf8_to_sjis("\t%d/%d:%d 項目\n");
};
const ResultTexts& result_texts() {
  static const ResultTexts texts;
  return texts;
}

// Opens the dictionary a position belongs to for as long as the scope
// lives, and the dictionary that was current afterwards, through the
// display's switcher. Nothing is opened when the position belongs to the
// current dictionary (or its dictionary is not known, or there is no
// switcher). Opening prints nothing unless it fails; what follows when the
// dictionary that was current cannot be opened again is the switcher's.
class DictionaryScope {
 public:
  DictionaryScope(Display& display, int16_t wanted) : display_(display) {
    const int16_t now = current_dictionary_number(display);
    if (!display.switcher || wanted <= 0 || now <= 0 || wanted == now) return;
    restore_ = now;
    ok_ = display.switcher->switch_dictionary(wanted) == 0;
  }
  ~DictionaryScope() {
    if (restore_ > 0) display_.switcher->switch_back(restore_);
  }
  DictionaryScope(const DictionaryScope&) = delete;
  DictionaryScope& operator=(const DictionaryScope&) = delete;

  // False when the wanted dictionary could not be opened.
  bool ok() const { return ok_; }

 private:
  Display& display_;
  int16_t restore_ = 0;
  bool ok_ = true;
};

// Gives the reference slots numbered since the last look the current
// dictionary.
void tag_new_references(Display& display) {
  int16_t count = display.text_decoder.references.count;
  if (count > kReferenceSlots) count = kReferenceSlots;
  if (count < display.entry_display.tagged_references)
    display.entry_display.tagged_references = count;
  if (display.entry_display.tagged_references == count) return;
  const int16_t number = current_dictionary_number(display);
  for (int16_t k = display.entry_display.tagged_references; k < count; ++k)
    display.entry_display.reference_dictionary[k] = number;
  display.entry_display.tagged_references = count;
}

// At each new page: the last three references of the page just left become
// the recent references, and the next page numbers its own from 1.
void keep_recent_references(Display& display) {
  tag_new_references(display);
  display.entry_display.recent_count = 0;
  while (display.entry_display.recent_count < kRecentReferences &&
         display.text_decoder.references.count > 0) {
    --display.text_decoder.references.count;
    display.entry_display.recent[display.entry_display.recent_count] =
        display.text_decoder.references.slots[display.text_decoder.references.count];
    display.entry_display.recent_dictionary[display.entry_display.recent_count] =
        display.entry_display.reference_dictionary[display.text_decoder.references.count];
    ++display.entry_display.recent_count;
  }
  clear_references(display);
}

void new_page(Display& display) {
  keep_recent_references(display);
  display.command_keys.pending_key = 0;
  display.entry_display.lines_on_page = 0;
  ++display.entry_display.page_counter;
}

enum class PageEnd { kGoOn, kNextHit, kStop };

// What a terminal shows below the page while dic waits at its end.
constexpr char kPageEndHint[] = "-- more: any key, End next entry, Esc stop --";

// Waits for a keystroke at a page end (left in the buffer); kEndOfInput
// when input has ended. A terminal resized meanwhile sets the next page's
// length. With hint set, a hint on the terminal says that dic waits; it is
// gone before the key is acted on.
int wait_key(Display& display, bool hint) {
  if (hint) platform::console_show_hint(kPageEndHint);
  const int key = platform::bios_key_wait();
  if (hint) platform::console_erase_hint();
  follow_screen_size(display.page);
  return key;
}

// Reads the keystroke at a page end and acts on it (rule 5).
PageEnd read_page_key(Display& display) {
  const int key = platform::bios_key_read();
  if (key == platform::kEndOfInput) {
    // The end of input stops the display, as Escape does.
    display.entry_display.last_key = platform::kKeyEscape;
    display.command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  const uint16_t keystroke = static_cast<uint16_t>(key);
  display.entry_display.last_key = keystroke;
  const int16_t code = map_special_key(display, keystroke);
  if (code == kKeyPgDn) {
    new_page(display);
    return PageEnd::kGoOn;
  }
  if (code == kKeyEnd) {
    reset_text_pending(display);
    display.command_keys.pending_key = 0;
    clear_references(display);
    display.entry_display.lines_on_page = 0;
    put_lf(display);
    return PageEnd::kNextHit;
  }
  if (keystroke == platform::kKeyEscape || keystroke == platform::kKeyQ ||
      keystroke == platform::kKeyA || code != 0) {
    return PageEnd::kStop;
  }
  new_page(display);
  return PageEnd::kGoOn;
}

// What happens when the lines on the page reach the page length.
PageEnd page_end(Display& display) {
  if (display.options.extract) {
    if (!display.entry_display.gaiji_seen) {
      new_page(display);
      return PageEnd::kGoOn;
    }
    if (display.options.unattended) {
      // As after a key that turns the page.
      put_lf(display);
      platform::out_write("------------\n");
      display.entry_display.gaiji_seen = false;
      display.console_writer.skip_flag = true;
      new_page(display);
      return PageEnd::kGoOn;
    }
    // Extract mode waits here even with -t, which turns the other waits of
    // command-line keywords off: the hint always says so.
    if (wait_key(display, true) == platform::kEndOfInput) {
      display.entry_display.last_key = platform::kKeyEscape;
      display.command_keys.pending_key = 0;
      return PageEnd::kStop;
    }
    put_lf(display);
    platform::out_write("------------\n");
    platform::out_flush();
    display.entry_display.gaiji_seen = false;
    display.console_writer.skip_flag = true;
    return read_page_key(display);
  }
  if (display.console_writer.skip_flag) {
    if (display.entry_display.page_to_return - 1 <= display.entry_display.page_counter)
      display.console_writer.skip_flag = false;
    new_page(display);
    return PageEnd::kGoOn;
  }
  if (display.options.text == 1) {
    new_page(display);
    return PageEnd::kGoOn;
  }
  // The hint shows with the page on the terminal, not with -t, whose text
  // may go to a file.
  const int key = wait_key(display, display.options.text == 0);
  if (key == platform::kEndOfInput) {
    display.entry_display.last_key = platform::kKeyEscape;
    display.command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  if (key == platform::kKeySlash && entry_mode(display)) {
    // The slash stays in the buffer and begins the prompt's line.
    display.command_keys.pending_key = 0;
    return PageEnd::kStop;
  }
  return read_page_key(display);
}

// The hit as a position of its own: the caller's slot may be overwritten by
// the page ends of the display.
Hit hit_at(const TextPosition& position) {
  Hit hit;
  hit.block = position.block;
  hit.offset = position.offset;
  return hit;
}

bool is_hit(Display& display, int i) {
  return i >= 0 && i < display.entry_display.hit_count && i < kMaxHits;
}

// The pictures whose marks the line just written brought, shown below it
// where the display has a picture shower; the rows they take count on the
// page.
void show_new_pictures(Display& display) {
  const MediaList& media = display.text_decoder.media;
  const int pictures = media.pictures < 0             ? 0
                       : media.pictures > kMediaSlots ? kMediaSlots
                                                      : media.pictures;
  EntryDisplay& shown = display.entry_display;
  while (shown.pictures_shown < pictures) {
    const int n = ++shown.pictures_shown;
    if (display.picture_shower == nullptr || display.console_writer.skip_flag) continue;
    const int rows = display.picture_shower->show_picture(n);
    if (rows > 0)
      shown.lines_on_page = static_cast<int16_t>(
          rows > INT16_MAX - shown.lines_on_page ? INT16_MAX : shown.lines_on_page + rows);
  }
}

}  // namespace

int16_t current_dictionary_number(Display& display) {
  int16_t number = 1;
  for (const DictionaryEntry* e = display.registry.entries; e != nullptr; e = e->next, ++number) {
    if (e == display.registry.current) return number;
  }
  return 0;
}

void clear_references(Display& display) {
  display.text_decoder.references.count = 0;
  display.entry_display.tagged_references = 0;
  display.entry_display.pictures_shown = 0;
  display.text_decoder.media = MediaList{};
}

void start_new_search(Display& display) {
  display.command_keys.pending_key = 0;
  clear_references(display);
  display.entry_display.hit_count = 0;
  display.entry_display.section_count = 0;
  display.text_decoder.heading_counter = 0;
}

void note_unmapped_gaiji(Display& display) {
  display.text_decoder.unmapped_gaiji_signal = false;
  if (!display.entry_display.gaiji_seen) display.entry_display.lines_on_page = 0;
  display.entry_display.gaiji_seen = true;
  display.console_writer.skip_flag = false;
}

std::string section_line(const HitSection& section) {
  char word[kKeyBufferSize * 2];
  jis_to_sjis_string(word, section.word, kJisStringMax);
  static const std::string form = platform::utf8_to_sjis("<< 辞書形: ");
  static const std::string romaji = platform::utf8_to_sjis("<< ローマ字: ");
  return (section.source == HitSource::romaji ? romaji : form) + word + " >>";
}

std::vector<std::string> suggestion_words(const SearchResult& result) {
  std::vector<std::string> words;
  for (const SuggestedWord& word : result.suggestions) {
    std::string text;
    // Letters and digits in ASCII, the rest as it stands.
    for (int i = 0; i + 1 < kKeyBufferSize; i += 2) {
      const uint16_t code = jis_at(word.data(), i);
      if (code < 0x2121 || code > 0x7E7E || (code & 0xFF) < 0x21 || (code & 0xFF) > 0x7E) break;
      uint16_t sjis = jis_to_sjis(code);
      if ((code >> 8) == 0x23) sjis = fullwidth_to_narrow(sjis);
      // Indexes keep letters in capitals; they read as typed in small ones.
      if (sjis >= 'A' && sjis <= 'Z') sjis = static_cast<uint16_t>(sjis - 'A' + 'a');
      if (sjis >= 0x100) text += static_cast<char>(sjis >> 8);
      text += static_cast<char>(sjis & 0xFF);
    }
    words.push_back(text);
  }
  return words;
}

std::string suggestion_line(const SearchResult& result) {
  static const std::string head = platform::utf8_to_sjis("<< 候補: ");
  std::string line = head;
  const std::vector<std::string> words = suggestion_words(result);
  for (size_t k = 0; k < words.size(); ++k) line += (k > 0 ? "  " : "") + words[k];
  return line + " >>";
}

int show_entries(Display& display, const Hit* hits, int n, int first) {
  follow_screen_size(display.page);
  cursor_hide(display);
  display.entry_display.lines_on_page = 0;
  platform::out_flush();
  reset_text_pending(display);
  display.entry_display.page_counter = 0;
  display.entry_display.gaiji_seen = false;
  if (display.entry_display.page_to_return == 0) display.console_writer.skip_flag = false;
  if (display.options.extract) display.console_writer.skip_flag = true;
  tag_new_references(display);

  bool first_line = true;
  for (int h = 0; h < n; ++h) {
    const Hit hit = hits[h];
    if (begin_entry_text(display, hit.block, hit.offset) != 0) {
      display.command_keys.pending_key = 0;
      put_lf(display);
      restore_cursor(display);
      return -1;
    }
    reset_line_store(display, false);
    // A romaji section, and a dictionary form's after other hits, begins
    // with its line, which takes a line of the page as the entry's lines do.
    std::string heading;
    if (first >= 0) {
      const EntryDisplay& d = display.entry_display;
      for (int k = 0; k < d.section_count && k < kMaxHitSections; ++k)
        if (d.sections[k].start == first + h &&
            (first + h > 0 || d.sections[k].source == HitSource::romaji)) {
          heading = section_line(d.sections[k]);
          break;
        }
    }
    bool heading_due = !heading.empty() && !display.entry_display.file_mode;
    // The entry's lines up to its first line break are its heading.
    bool in_heading = true;
    bool next_hit = false;
    while (!next_hit) {
      char* line;
      bool heading_line = false;
      if (heading_due) {
        line = heading.data();
        heading_due = false;
      } else {
        line = next_line(display);
        if (line == nullptr) break;
        heading_line = in_heading;
        if (display.text_decoder.line_ended) in_heading = false;
        tag_new_references(display);
        if (display.text_decoder.unmapped_gaiji_signal) note_unmapped_gaiji(display);
        if (display.entry_display.file_mode) {
          write_output_file(display, line);
          restore_cursor(display);
          return -1;
        }
      }
      ++display.entry_display.lines_on_page;
      // A line setting of 0 or below means no page ends, as in the pager.
      if (display.page.line > 0 && display.entry_display.lines_on_page >= display.page.line) {
        const PageEnd result = page_end(display);
        if (result == PageEnd::kStop) {
          put_lf(display);
          restore_cursor(display);
          return -1;
        }
        if (result == PageEnd::kNextHit) {
          next_hit = true;
          continue;
        }
      }
      console_write_line(display, line, !first_line, heading_line);
      show_new_pictures(display);
      first_line = false;
    }
  }
  put_lf(display);
  restore_cursor(display);
  return 0;
}

// A count or result line: on standard output, or on standard error when
// standard output is a file or a pipe.
void write_count_text(bool on_stderr, const std::string& sjis) {
  if (on_stderr) {
    platform::out_flush();
    platform::err_write(sjis);
  } else {
    platform::out_write(sjis);
  }
}

void write_count_lines(const SearchResult& result, bool on_stderr) {
  const ResultTexts& texts = result_texts();
  for (size_t k = 0; k < result.keywords.size(); ++k) {
    const KeywordCount& c = result.keywords[k];
    std::string line = jis_to_sjis_text(c.keyword, kJisStringMax);
    if (k > 0)
      line += platform::string_printf(texts.later.c_str(), c.found, c.before, c.kept);
    else if (result.ambiguous)
      line += texts.first_ambiguous;
    else
      line += platform::string_printf(texts.first.c_str(), c.found);
    write_count_text(on_stderr, line);
  }
}

int16_t report_hits(Display& display, const SearchResult& result) {
  const bool on_stderr = display.options.counts_on_stderr;
  write_count_lines(result, on_stderr);
  int n = result.count;
  if (n < 0) n = 0;
  if (n > kMaxHits) n = kMaxHits;
  if (display.searcher.options.serach_index) {
    if (result.has_index) {
      platform::out_printf("Search Index is %s\n",
                           index_type_name(display.searcher, &result.index));
    }
    if (result.dictionary_form[0] != 0) {
      platform::out_write("Dictionary Form is ");
      print_jis(result.dictionary_form, kJisStringMax);
      platform::out_write("\n");
    }
  }
  const ResultTexts& texts = result_texts();
  // A search that counts past its hits says how many match in all, as the
  // count line of a keyword does.
  if (result.total > n)
    write_count_text(on_stderr, platform::string_printf(texts.first.c_str(), result.total));
  if (n == 0) {
    write_count_text(on_stderr, texts.none);
  } else if (n >= kMaxHits) {
    write_count_text(on_stderr, texts.too_many);
  } else if (result.ambiguous) {
    write_count_text(on_stderr, texts.ambiguous);
  } else if (n == 1) {
    // The empty line that stands for the result line only lays out a
    // screen: a file or a pipe starts with the entry.
    if (!on_stderr) platform::out_write("\n");
  } else {
    write_count_text(on_stderr, platform::string_printf(texts.count.c_str(), n));
  }
  EntryDisplay& d = display.entry_display;
  const int kept =
      static_cast<int>(result.hits.size()) < n ? static_cast<int>(result.hits.size()) : n;
  std::copy(result.hits.begin(), result.hits.begin() + kept, d.hits);
  d.hit_count = static_cast<int16_t>(kept);
  d.hits_dictionary = current_dictionary_number(display);
  display.console_writer.skip_flag = false;
  d.section_count = 0;
  for (const HitSection& section : result.sections)
    if (d.section_count < kMaxHitSections) d.sections[d.section_count++] = section;
  const int shown = show_entries(display, d.hits, kept, 0);
  d.page_to_return = d.page_counter;
  // The suggestions are said as the status line is: on standard error
  // when standard output is a file or a pipe.
  if (shown == 0 && !result.suggestions.empty())
    write_count_text(on_stderr, suggestion_line(result) + "\n");
  return display.command_keys.pending_key;
}

int16_t show_hits(Display& display, int from) {
  if (!is_hit(display, from)) return display.command_keys.pending_key;
  DictionaryScope scope(display, display.entry_display.hits_dictionary);
  if (scope.ok())
    show_entries(display, display.entry_display.hits + from, display.entry_display.hit_count - from,
                 from);
  return display.command_keys.pending_key;
}

int16_t show_hit_list_again(Display& display, int from) {
  // The whole list numbers its headings afresh.
  if (from < 0) {
    display.text_decoder.heading_counter = 0;
    from = 0;
  }
  clear_references(display);
  display.command_keys.pending_key = 0;
  put_lf(display);
  put_lf(display);
  show_hits(display, from);
  display.entry_display.page_to_return = display.entry_display.page_counter;
  return display.command_keys.pending_key;
}

int16_t show_reference(Display& display, int k) {
  display.console_writer.skip_flag = false;
  display.command_keys.pending_key = 0;
  if (k < 0 || k >= kReferenceSlots) return 0;
  platform::out_printf("---<%d>---\n", k + 1);
  platform::out_flush();
  const Hit hit = hit_at(display.text_decoder.references.slots[k]);
  tag_new_references(display);
  const int16_t dictionary = k < display.entry_display.tagged_references
                                 ? display.entry_display.reference_dictionary[k]
                                 : 0;
  {
    DictionaryScope scope(display, dictionary);
    if (scope.ok()) show_entries(display, &hit, 1);
  }
  display.entry_display.page_counter = 0;
  return display.command_keys.pending_key;
}

int16_t show_recent_reference(Display& display, int16_t code) {
  const int j = ((code >> 1) & 7) - 3;
  display.console_writer.skip_flag = false;
  display.command_keys.pending_key = 0;
  if (j >= 0 && j < kRecentReferences && display.entry_display.recent_count >= j + 1) {
    platform::out_printf("---<%d>---\n", -j);
    platform::out_flush();
    const Hit hit = hit_at(display.entry_display.recent[j]);
    DictionaryScope scope(display, display.entry_display.recent_dictionary[j]);
    if (scope.ok()) show_entries(display, &hit, 1);
  }
  display.entry_display.page_counter = 0;
  return display.command_keys.pending_key;
}

void write_hit_to_file(Display& display, int i) {
  const int16_t saved_page_to_return = display.entry_display.page_to_return;
  display.entry_display.page_counter = 0;
  display.entry_display.page_to_return = 0;
  display.entry_display.file_mode = true;
  display.text_decoder.numbering_off = true;
  if (is_hit(display, i)) {
    DictionaryScope scope(display, display.entry_display.hits_dictionary);
    if (scope.ok()) show_entries(display, display.entry_display.hits + i, 1);
  }
  display.entry_display.page_to_return = saved_page_to_return;
  display.entry_display.file_mode = false;
  display.text_decoder.numbering_off = false;
  display.entry_display.page_counter = 0;
}

}  // namespace dic
