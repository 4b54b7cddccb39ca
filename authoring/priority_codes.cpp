#include "authoring/priority_codes.h"

#include <zlib.h>

#include <algorithm>
#include <set>

#include "authoring/edict_book.h"
#include "codec/utf8.h"

namespace authoring {

// JMdict marks a common word by the lists that name it, each with a 1 (the
// commoner half) or a 2: news (newspapers), ichi (a basic vocabulary),
// spec (chosen by hand) and gai (loanwords); nf01-nf48 rank the news words
// in 48 bands of 500.
uint8_t priority_level(const std::vector<std::string_view>& codes) {
  bool first = false, second = false;
  unsigned nf = 0;
  for (std::string_view c : codes) {
    if (c.size() == 4 && c.substr(0, 2) == "nf" && c[2] >= '0' && c[2] <= '9' && c[3] >= '0' &&
        c[3] <= '9') {
      const unsigned n = static_cast<unsigned>((c[2] - '0') * 10 + (c[3] - '0'));
      if (n >= 1 && n <= 48) nf = nf ? std::min(nf, n) : n;
      continue;
    }
    if (c.size() < 4) continue;
    const std::string_view name = c.substr(0, c.size() - 1);
    if (name != "news" && name != "ichi" && name != "spec" && name != "gai") continue;
    if (c.back() == '1') first = true;
    if (c.back() == '2') second = true;
  }
  if (first || (nf && nf <= kLastCommonLevel))
    return static_cast<uint8_t>(nf ? std::min<unsigned>(nf, kLastCommonLevel) : 12);
  if (second || nf) return static_cast<uint8_t>(nf ? nf : 36);
  return 0;
}

uint64_t PriorityCodes::key(std::string_view kanji, std::string_view kana) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (char c : kanji) mix(static_cast<uint8_t>(c));
  mix('\t');
  for (char c : kana) mix(static_cast<uint8_t>(c));
  return h;
}

void PriorityCodes::put(std::string_view kanji, std::string_view kana, uint8_t level, bool basic) {
  if (level == 0) level = kUncodedLevel;
  // The level in the low 7 bits, the basic word in the top one.
  const auto value = static_cast<uint8_t>(level | (basic ? 0x80 : 0));
  auto [it, added] = levels_.emplace(key(kanji, kana), value);
  if (!added)
    it->second =
        static_cast<uint8_t>(std::min(it->second & 0x7F, +level) | ((it->second | value) & 0x80));
}

uint8_t PriorityCodes::level(std::string_view kanji, std::string_view kana) const {
  const auto it = levels_.find(key(kanji, kana));
  return it == levels_.end() ? 0 : it->second & 0x7F;
}

bool PriorityCodes::basic(std::string_view kanji, std::string_view kana) const {
  const auto it = levels_.find(key(kanji, kana));
  return it != levels_.end() && (it->second & 0x80);
}

namespace {

// True when the UTF-8 text is kana alone (with ー, the iteration marks and ・):
// a reading rather than a written form.
bool is_kana_text(std::string_view s) {
  if (s.empty()) return false;
  while (!s.empty()) {
    const codec::Utf8Char c = codec::read_utf8_char(s);
    if (c.length == 0) return false;
    const char32_t u = c.ch;
    if (!((u >= 0x3041 && u <= 0x309F) || (u >= 0x30A0 && u <= 0x30FF))) return false;
    s.remove_prefix(c.length);
  }
  return true;
}

struct Form {
  std::string text;  // EUC-JP
  uint8_t level;
  bool basic;  // ichi1
};

}  // namespace

void PriorityCodes::add_forms_line(std::string_view line) {
  // Each form: notes in parentheses and codes in brackets, in any order, then
  // the form, then its pronunciation between slashes; the forms apart by
  // commas.
  std::vector<Form> written, readings;
  while (!line.empty()) {
    std::vector<std::string_view> codes;
    for (;;) {
      while (!line.empty() && (line[0] == ' ' || line[0] == ',')) line.remove_prefix(1);
      if (line.empty()) break;
      if (line[0] == '[') {
        const size_t close = line.find(']');
        if (close == std::string_view::npos) return;
        codes.push_back(line.substr(1, close - 1));
        line.remove_prefix(close + 1);
      } else if (line[0] == '(') {
        size_t depth = 0, i = 0;
        for (; i < line.size(); ++i) {
          if (line[i] == '(') ++depth;
          if (line[i] == ')' && --depth == 0) break;
        }
        if (i == line.size()) return;
        line.remove_prefix(i + 1);
      } else {
        break;
      }
    }
    if (line.empty()) break;
    // The form ends at its pronunciation (" /.../") or at the next comma.
    const size_t slash = line.find(" /"), comma = line.find(", ");
    std::string_view form;
    if (slash != std::string_view::npos && (comma == std::string_view::npos || slash < comma)) {
      form = line.substr(0, slash);
      const size_t end = line.find('/', slash + 2);
      line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    } else {
      form = line.substr(0, comma);
      line.remove_prefix(comma == std::string_view::npos ? line.size() : comma);
    }
    while (!form.empty() && form.back() == ' ') form.remove_suffix(1);
    if (form.empty() || form.size() > 200) continue;
    size_t substituted = 0;
    Form f{utf8_to_eucjp(form, &substituted), priority_level(codes),
           std::find(codes.begin(), codes.end(), "ichi1") != codes.end()};
    if (substituted) continue;
    (is_kana_text(form) ? readings : written).push_back(std::move(f));
  }
  const bool any_reading_codes =
      std::any_of(readings.begin(), readings.end(), [](const Form& f) { return f.level != 0; });
  for (const Form& r : readings) {
    put("", r.text, r.level, r.basic);
    for (const Form& w : written) {
      // The written form's codes, or the reading's where both have them and
      // the reading's are weaker (魚 read さかな before 魚 read うお); with a
      // reading the entry does not count common, a step down.
      uint8_t level = w.level;
      if (level && r.level)
        level = std::max(level, r.level);
      else if (r.level == 0 && any_reading_codes && is_common_level(level))
        level = static_cast<uint8_t>(level + kLastCommonLevel);
      put(w.text, r.text, level, w.basic && is_common_level(level));
    }
  }
}

namespace {

// The value of a dictd index number (base 64, A-Z a-z 0-9 + /); false when
// it is not one.
bool index_number(std::string_view s, uint64_t& value) {
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (char c : s) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else
      return false;
    value = value * 64 + static_cast<uint64_t>(d);
  }
  return true;
}

// The whole of a file, gzip-compressed (dictzip is) or not.
bool read_gzip_file(const std::string& path, std::string& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  const bool ok = n == 0;
  gzclose(f);
  return ok;
}

}  // namespace

bool PriorityCodes::load(const std::string& dict_path, std::string& error) {
  std::string index_path = dict_path;
  for (const char* suffix : {".dict.dz", ".dict"}) {
    const std::string s = suffix;
    if (index_path.size() > s.size() &&
        index_path.compare(index_path.size() - s.size(), s.size(), s) == 0) {
      index_path.resize(index_path.size() - s.size());
      break;
    }
  }
  index_path += ".index";
  std::string data, index;
  if (!read_gzip_file(dict_path, data)) {
    error = "cannot read " + dict_path;
    return false;
  }
  if (!read_gzip_file(index_path, index)) {
    error = "cannot read " + index_path;
    return false;
  }
  // headword TAB offset TAB length; many headwords share an entry.
  std::set<uint64_t> starts;
  std::string_view rest = index;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const size_t tab2 = line.rfind('\t');
    if (tab2 == std::string_view::npos || tab2 == 0) continue;
    const size_t tab1 = line.rfind('\t', tab2 - 1);
    if (tab1 == std::string_view::npos) continue;
    uint64_t offset, length;
    if (!index_number(line.substr(tab1 + 1, tab2 - tab1 - 1), offset) ||
        !index_number(line.substr(tab2 + 1), length))
      continue;
    // The database's own entries (00-database-...) are no words.
    if (line.substr(0, 2) == "00") continue;
    if (offset < data.size() && length <= data.size() - offset) starts.insert(offset);
  }
  for (uint64_t offset : starts) {
    std::string_view entry = std::string_view(data).substr(offset);
    add_forms_line(entry.substr(0, entry.find('\n')));
  }
  if (std::none_of(levels_.begin(), levels_.end(),
                   [](const auto& l) { return (l.second & 0x7F) != kUncodedLevel; })) {
    levels_.clear();
    error = "no priority codes in " + dict_path;
    return false;
  }
  return true;
}

}  // namespace authoring
