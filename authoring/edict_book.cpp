#include "authoring/edict_book.h"

#include <algorithm>

namespace authoring {

namespace {

constexpr size_t kMenuSamples = 20;

bool is_euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Length of the EUC-JP character at the start of s; 0 when it is broken.
size_t euc_char_length(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  if (b0 == 0x8E) return s.size() >= 2 && static_cast<uint8_t>(s[1]) >= 0xA1 && static_cast<uint8_t>(s[1]) <= 0xDF ? 2 : 0;
  if (b0 == 0x8F)
    return s.size() >= 3 && is_euc_byte(static_cast<uint8_t>(s[1])) && is_euc_byte(static_cast<uint8_t>(s[2])) ? 3 : 0;
  return is_euc_byte(b0) && s.size() >= 2 && is_euc_byte(static_cast<uint8_t>(s[1])) ? 2 : 0;
}

bool valid_eucjp(std::string_view s) {
  while (!s.empty()) {
    const size_t n = euc_char_length(s);
    if (n == 0 || (n == 1 && static_cast<uint8_t>(s[0]) < 0x20)) return false;
    s.remove_prefix(n);
  }
  return true;
}

// Writes EUC-JP text, each run of ASCII between 1F04h and 1F05h.
void put_eucjp(Text& text, std::string_view s, size_t& substituted) {
  bool in_run = false;
  while (!s.empty()) {
    const size_t n = std::max<size_t>(euc_char_length(s), 1);
    const bool ascii = static_cast<uint8_t>(s[0]) < 0x80;
    if (ascii != in_run) text.narrow(in_run = ascii);
    const std::vector<uint8_t> jis = eucjp_to_jis(s.substr(0, n), &substituted);
    text.bytes(jis);
    s.remove_prefix(n);
  }
  if (in_run) text.narrow(false);
}

// The heading as it is shown: kana【kanji】, or the kana alone.
void put_heading_text(Text& text, const EdictEntry& e, size_t& substituted) {
  put_eucjp(text, e.kana, substituted);
  if (!e.kanji.empty()) {
    text.chars("【");
    put_eucjp(text, e.kanji, substituted);
    text.chars("】");
  }
}

// True when the head of the line is the header's row of ？ (and full-width
// spaces).
bool is_header_head(std::string_view head) {
  if (head.size() % 2) return false;
  bool any = false;
  for (size_t i = 0; i < head.size(); i += 2) {
    const std::string_view c = head.substr(i, 2);
    if (c == "\xA1\xA9") any = true;
    else if (c != "\xA1\xA1") return false;
  }
  return any;
}

}  // namespace

std::vector<uint8_t> eucjp_to_jis(std::string_view s, size_t* substituted) {
  std::vector<uint8_t> out;
  auto put = [&out](uint16_t code) {
    out.push_back(static_cast<uint8_t>(code >> 8));
    out.push_back(static_cast<uint8_t>(code));
  };
  while (!s.empty()) {
    const size_t n = euc_char_length(s);
    const auto b0 = static_cast<uint8_t>(s[0]);
    uint16_t code = 0;
    if (n == 1) code = jis_of_byte(b0);
    else if (n == 2 && b0 == 0x8E) code = jis_of_byte(static_cast<uint8_t>(s[1]));
    else if (n == 2) code = static_cast<uint16_t>((b0 << 8 | static_cast<uint8_t>(s[1])) & 0x7F7F);
    if (!code) {
      code = kGetaMark;
      if (substituted) ++*substituted;
    }
    put(code);
    s.remove_prefix(n ? n : 1);
  }
  return out;
}

bool parse_edict_line(std::string_view line, EdictEntry& entry) {
  entry = EdictEntry{};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const size_t slash = line.find(" /");
  if (slash == std::string_view::npos || slash == 0 || line.back() != '/' || !valid_eucjp(line)) return false;
  std::string_view head = line.substr(0, slash);
  // The glosses between the first " /" and the final '/'.
  std::string_view rest = line.substr(slash + 2);
  if (rest.empty()) return false;
  rest.remove_suffix(1);

  const size_t bracket = head.find(" [");
  if (bracket != std::string_view::npos) {
    if (head.back() != ']' || bracket == 0) return false;
    entry.kanji = std::string(head.substr(0, bracket));
    entry.kana = std::string(head.substr(bracket + 2, head.size() - bracket - 3));
  } else {
    entry.kana = std::string(head);
  }
  for (const std::string& part : {entry.kanji, entry.kana})
    if (part.find_first_of(" []/") != std::string::npos) return false;
  if (entry.kana.empty()) return false;

  for (;;) {
    const size_t end = rest.find('/');
    const std::string_view gloss = rest.substr(0, end);
    if (gloss == "(P)") entry.popular = true;
    else if (!gloss.empty() && gloss.substr(0, 4) != "EntL") entry.glosses.emplace_back(gloss);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return !entry.glosses.empty();
}

int add_edict_to_book(std::string_view edict, Book& book, EdictStats& stats, std::string& error) {
  stats = EdictStats{};
  std::vector<std::string> header;
  std::vector<EdictEntry> samples;
  std::vector<std::string> labels;

  size_t line_no = 0;
  while (!edict.empty()) {
    ++line_no;
    const size_t nl = edict.find('\n');
    const std::string_view line = edict.substr(0, nl);
    edict.remove_prefix(nl == std::string_view::npos ? edict.size() : nl + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;

    EdictEntry e;
    if (!parse_edict_line(line, e)) {
      if (++stats.skipped == 1) stats.first_skipped_line = line_no;
      continue;
    }
    if (line_no == 1 && e.kanji.empty() && is_header_head(e.kana)) {
      header = e.glosses;
      continue;
    }
    Text text;
    text.begin_heading();
    put_heading_text(text, e, stats.substituted);
    text.end_heading().line_break();
    for (const std::string& gloss : e.glosses) {
      put_eucjp(text, gloss, stats.substituted);
      text.line_break();
    }
    const std::string label = "e" + std::to_string(line_no);
    book.add_entry(label, text);
    ++stats.entries;
    // Keep every entry's label and head for the menu's samples.
    labels.push_back(label);
    e.glosses.clear();
    samples.push_back(std::move(e));
  }
  if (stats.entries == 0) {
    error = "no dictionary entries";
    return -1;
  }

  // The menu: a title, then references to entries spread over the book.
  Text menu;
  menu.narrow_ascii("EDICT 和英辞典 (" + std::to_string(stats.entries) + " 項目)").line_break().line_break();
  const size_t n = std::min(kMenuSamples, stats.entries);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i * stats.entries / n;
    menu.begin_reference();
    put_heading_text(menu, samples[k], stats.substituted);
    menu.end_reference(labels[k]).line_break();
  }
  book.set_menu(menu);

  Text copyright;
  for (const std::string& line : header) {
    put_eucjp(copyright, line, stats.substituted);
    copyright.line_break();
  }
  if (!header.empty()) copyright.line_break();
  copyright.narrow_ascii("This book was written from an EDICT file by dicbook.").line_break();
  book.set_copyright(copyright);
  return 0;
}

}  // namespace authoring
