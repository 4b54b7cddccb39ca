#include "authoring/kanjidic_book.h"

#include <algorithm>
#include <memory>

#include "authoring/edrdg_book.h"
#include "codec/byte_order.h"

namespace authoring {

namespace {

// Key styles as in EDICT books: katakana, letter case, marks, small kana and
// ー folded, voiced and semi-voiced kana kept.
const uint8_t kStyle[3] = {0x00, 0x01, 0x40};

// Both bytes of a JIS X 0208 character in EUC-JP lie in this range, so ASCII never matches.
bool is_euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// True when s is whole two-byte EUC-JP characters (JIS X 0208), with the
// marks - and . between them.
bool is_reading(std::string_view s) {
  // Stays false for a token of marks alone, such as "-". The parser relies on this when it looks
  // for the first byte that is not a mark.
  bool any = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '-' || s[i] == '.') {
      ++i;
      continue;
    }
    if (i + 1 >= s.size() || !is_euc_byte(static_cast<uint8_t>(s[i])) ||
        !is_euc_byte(static_cast<uint8_t>(s[i + 1])))
      return false;
    any = true;
    i += 2;
  }
  return any;
}

// The decimal value after a field's letter; 0 when there is none.
unsigned field_number(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits) {
    // The bound is tested before the multiplication, so v never passes 1000009 and cannot
    // overflow. A stray character makes the whole value 0, not a partial number.
    if (c < '0' || c > '9' || v > 100000) return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// Gives 0 for empty, overlong or non-hex digits, so a caller cannot tell these from a real zero.
// The callers allow at most 6 digits, which fits 32 bits.
uint32_t hex_number(std::string_view digits, size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return 0;
  uint32_t v = 0;
  for (char c : digits) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
    if (d < 0) return 0;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::string join(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// A null result, as for grade 0 or 7, makes the entry leave out the grade item.
const char* grade_text(unsigned grade) {
  static const char* const school[] = {"小学１年", "小学２年", "小学３年",
                                       "小学４年", "小学５年", "小学６年"};
  if (grade >= 1 && grade <= 6) return school[grade - 1];
  if (grade == 8) return "中学以上（常用漢字）";
  if (grade == 9) return "人名用漢字";
  if (grade == 10) return "人名用漢字（常用漢字の異体字）";
  return nullptr;
}

// The entry of one kanji:
//   亜　ア、つ.ぐ               (the heading: the kanji and its readings)
//   音読み：ア
//   訓読み：つ.ぐ
//   名乗り：や、つぎ、つぐ
//   意味：Asia; rank next; come after; -ous
//   画数：7　学年：中学以上（常用漢字）　頻度：1509位
//   部首：1　JIS 3021　Unicode U+4E9C
Text entry_text(const KanjidicEntry& e, size_t& substituted) {
  Text t;
  t.begin_heading();
  put_eucjp_text(t, e.kanji, substituted);
  std::vector<std::string> readings = e.on;
  readings.insert(readings.end(), e.kun.begin(), e.kun.end());
  if (!readings.empty()) {
    t.chars("　");
    put_eucjp_text(t, join(readings, "\xA1\xA2"), substituted);  // 、
  }
  t.end_heading().line_break();
  auto line = [&](const char* label, const std::vector<std::string>& parts) {
    if (parts.empty()) return;
    t.chars(label);
    put_eucjp_text(t, join(parts, "\xA1\xA2"), substituted);
    t.line_break();
  };
  line("音読み：", e.on);
  line("訓読み：", e.kun);
  line("名乗り：", e.nanori);
  if (!e.meanings.empty()) {
    t.chars("意味：");
    put_eucjp_text(t, join(e.meanings, "; "), substituted);
    t.line_break();
  }
  // Tells whether the current line already has an item, so that the wide space goes only between
  // items. It is reset for the second line of figures.
  bool any = false;
  auto item = [&](const char* label, const std::string& value) {
    if (any) t.chars("　");
    t.chars(label).narrow_ascii(value);
    any = true;
  };
  if (e.strokes) item("画数：", std::to_string(e.strokes));
  if (const char* g = grade_text(e.grade)) {
    if (any) t.chars("　");
    t.chars("学年：").chars(g);
    any = true;
  }
  if (e.frequency) {
    item("頻度：", std::to_string(e.frequency));
    t.chars("位");
  }
  if (any) t.line_break();
  any = false;
  if (e.radical) item("部首：", std::to_string(e.radical));
  // The longest text, "Unicode U+" with eight hex digits and the final zero, takes 19 bytes.
  char codes[40];
  std::snprintf(codes, sizeof codes, "JIS %04X", e.jis);
  if (any) t.chars("　");
  t.narrow_ascii(codes);
  if (e.unicode) {
    std::snprintf(codes, sizeof codes, "Unicode U+%04X", e.unicode);
    t.chars("　").narrow_ascii(codes);
  }
  // Unconditional, because the JIS code is written for every entry and this line is therefore
  // never empty.
  t.line_break();
  return t;
}

// A key as the index stores it, with the values that order equal keys: the lower rank first, then
// the lower frequency number.
struct TreeKey {
  std::vector<uint8_t> folded;
  uint8_t rank;
  uint16_t frequency;
  Position position;
};

// One index tree of the given keys, folded for its type, ordered by key,
// then rank, then frequency; each entry once under a key.
template <typename Key>
void add_tree(Book& book, uint8_t type, PageForm form, const std::vector<Key>& keys,
              uint8_t (*rank_of)(const Key&)) {
  // Shared ownership lets the callback given to the book hold the sorted keys after this function
  // has returned.
  auto sorted = std::make_shared<std::vector<TreeKey>>();
  for (const Key& k : keys) {
    std::vector<uint8_t> folded = index_key(k.jis, type, kStyle);
    // A key made only of dropped marks can fold to nothing, and IndexTreeWriter throws on an empty
    // key.
    if (folded.empty()) continue;
    sorted->push_back(TreeKey{std::move(folded), rank_of(k), k.frequency, k.position});
  }
  std::sort(sorted->begin(), sorted->end(), [](const TreeKey& a, const TreeKey& b) {
    // The first byte that differs orders two keys, else the shorter comes first.
    const auto [in_a, in_b] =
        std::mismatch(a.folded.begin(), a.folded.end(), b.folded.begin(), b.folded.end());
    // Reached when the keys differ. If b has ended, b is a prefix of a and a is not smaller; if
    // only a has ended, a comes first. Thus 24 22 sorts before 24 22 24 24.
    if (in_a != a.folded.end() || in_b != b.folded.end())
      return in_b != b.folded.end() && (in_a == a.folded.end() || *in_a < *in_b);
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.frequency != b.frequency) return a.frequency < b.frequency;
    // std::sort is not stable; ending on the position makes the order of equal keys definite.
    return a.position < b.position;
  });
  book.add_index(type, kStyle, form, 0, 0, false, [sorted, form](IndexTreeWriter& w) {
    const std::vector<TreeKey>& v = *sorted;
    for (size_t i = 0; i < v.size();) {
      std::vector<Position> at;
      size_t j = i;
      // Takes the run of equal keys from i to j. One entry can recur in it with others between, as
      // when X has the key both as a reading and as a name: X, Y, X gives X, Y. The first
      // occurrence stays, so the better rank decides.
      for (; j < v.size() && v[j].folded == v[i].folded; ++j)
        if (std::find(at.begin(), at.end(), v[j].position) == at.end()) at.push_back(v[j].position);
      // A group is made only for two or more entries; a single one is stored as a plain entry.
      // Members pass an empty key because the word-grouped form stores just their position.
      if (form == PageForm::word_grouped && at.size() > 1) {
        w.add_header(v[i].folded, at.front());
        for (Position p : at) w.add_member({}, p, p);
      } else {
        for (Position p : at) w.add_plain(v[i].folded, p, p);
      }
      i = j;
    }
  });
}

// The kanji the menu refers to, as examples of a search (EUC-JP).
const char* const kSampleKanji[] = {"\xBF\xE5", "\xC6\xFC", "\xB0\xA6", "\xB3\xD8",
                                    "\xB4\xC1"};  // 水 日 愛 学 漢

}  // namespace

// Clears entry first, so nothing carries over from an earlier line. On false, entry may be partly
// filled and should not be used. Fields with an unknown letter are passed over.
bool parse_kanjidic_line(std::string_view line, KanjidicEntry& entry) {
  entry = KanjidicEntry{};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  // Seven bytes is the shortest usable line: two for the kanji, a space and four hex digits.
  if (line.size() < 7 || line[0] == '#') return false;
  if (!is_euc_byte(static_cast<uint8_t>(line[0])) || !is_euc_byte(static_cast<uint8_t>(line[1])) ||
      line[2] != ' ')
    return false;
  entry.kanji = std::string(line.substr(0, 2));
  const size_t jis_end = line.find(' ', 3);
  entry.jis = static_cast<uint16_t>(hex_number(line.substr(3, jis_end - 3), 4));
  // Clearing the top bit of both EUC-JP bytes gives the JIS code: B0A1 becomes 3021. The line must
  // state the same code. A failed hex_number() gives 0, which cannot match, as each byte here is
  // at least 21h.
  const uint16_t code =
      codec::read_be16(reinterpret_cast<const unsigned char*>(line.data())) & 0x7F7F;
  if (entry.jis != code) return false;
  // T1 and T2 switch how later readings are taken: names go to nanori, radical names are dropped.
  enum { readings, names, radical_names } mode = readings;
  bool have_radical = false, have_strokes = false;
  std::string_view rest = jis_end == std::string_view::npos ? "" : line.substr(jis_end + 1);
  while (!rest.empty()) {
    if (rest[0] == ' ') {
      rest.remove_prefix(1);
      continue;
    }
    // Meanings are taken before the split at spaces because they may contain spaces themselves.
    if (rest[0] == '{') {
      const size_t close = rest.find('}');
      if (close == std::string_view::npos) return false;
      std::string_view meaning = rest.substr(1, close - 1);
      if (!meaning.empty()) entry.meanings.emplace_back(meaning);
      rest.remove_prefix(close + 1);
      continue;
    }
    const size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    if (token == "T1") {
      mode = names;
    } else if (token == "T2") {
      mode = radical_names;
    } else if (is_reading(token)) {
      if (mode == names) {
        entry.nanori.emplace_back(token);
      } else if (mode == readings) {
        // Lead byte A5h is the katakana row, which marks an on reading; others count as kun.
        // Leading marks are skipped, so "-" before a kana does not hide its row.
        const size_t first = token.find_first_not_of("-.");
        (static_cast<uint8_t>(token[first]) == 0xA5 ? entry.on : entry.kun).emplace_back(token);
      }
    } else if (token.find_first_of("{}") != std::string_view::npos ||
               static_cast<uint8_t>(token[0]) >= 0x80 || token[0] < 0x20) {
      return false;  // a broken reading or meaning
    } else if (token[0] == 'B' && !have_radical) {
      entry.radical = field_number(token.substr(1));
      have_radical = true;
    } else if (token[0] == 'S' && !have_strokes) {
      // Only the first S field counts; later ones match no branch and are ignored.
      entry.strokes = field_number(token.substr(1));
      have_strokes = true;
    } else if (token[0] == 'G') {
      entry.grade = field_number(token.substr(1));
    } else if (token[0] == 'F') {
      entry.frequency = field_number(token.substr(1));
    } else if (token[0] == 'U') {
      entry.unicode = hex_number(token.substr(1), 6);
    }
  }
  return true;
}

// Working byte by byte is sound, since neither byte of a two-byte character can equal "." or "-".
// つ.ぐ becomes つぐ.
std::string kanjidic_reading_key(std::string_view reading) {
  std::string key;
  for (char c : reading)
    if (c != '.' && c != '-') key += c;
  return key;
}

KanjidicBookWriter::KanjidicBookWriter(Book& book, bool utf8) : book_(book), utf8_(utf8) {
  stats_.utf8 = utf8;
}

void KanjidicBookWriter::add_line(std::string_view raw) {
  // Counted before any test, so blank and comment lines count too and the reported number matches
  // the file.
  ++line_no_;
  std::string converted;
  const std::string_view line =
      dictionary_line(raw, line_no_, utf8_, &stats_.substituted, &converted);
  if (line.empty()) return;
  if (line[0] == '#') {
    if (header_.empty()) header_ = std::string(line.substr(1));
    return;
  }
  KanjidicEntry e;
  if (!parse_kanjidic_line(line, e)) {
    if (++stats_.skipped == 1) stats_.first_skipped_line = line_no_;
    return;
  }
  const Position at = book_.add_entry("", entry_text(e, stats_.substituted));
  ++stats_.entries;
  for (const char* sample : kSampleKanji) {
    if (e.kanji != sample) continue;
    // The kanji with its first on and kun readings: 水　スイ、みず.
    std::string label = e.kanji;
    if (!e.on.empty() || !e.kun.empty()) label += "\xA1\xA1";
    if (!e.on.empty()) label += e.on[0];
    if (!e.on.empty() && !e.kun.empty()) label += "\xA1\xA2";
    if (!e.kun.empty()) label += e.kun[0];
    samples_.emplace_back(label, at);
  }

  // Kanji without a frequency rank get the highest value and so sort after the ranked ones.
  const uint16_t frequency = e.frequency ? static_cast<uint16_t>(e.frequency) : 0xFFFF;
  kanji_keys_.push_back(Key{eucjp_to_jis(e.kanji), 0, frequency, at, false});
  // Name readings get rank 1, on and kun readings 0, which puts names last under a shared key.
  for (const auto* list : {&e.on, &e.kun, &e.nanori})
    for (const std::string& r : *list)
      reading_keys_.push_back(Key{eucjp_to_jis(kanjidic_reading_key(r)),
                                  static_cast<uint8_t>(list == &e.nanori), frequency, at, false});
  for (const std::string& meaning : e.meanings) {
    // A meaning that yields a single word marks its key as whole, and finish() ranks it before
    // words out of longer meanings.
    const std::vector<std::string> words = gloss_words(meaning);
    for (const std::string& w : words)
      word_keys_.push_back(Key{jis_string(w), 0, frequency, at, words.size() == 1});
  }
}

// Returns -1 with a message when no entry was added, leaving the menu and indexes unset. stats is
// filled even then.
int KanjidicBookWriter::finish(EdictStats& stats, std::string& error) {
  stats = stats_;
  if (stats_.entries == 0) {
    error = "no kanji entries";
    return -1;
  }
  EdrdgMenu menu;
  menu.title = "KANJIDIC 漢字辞典 (" + std::to_string(stats_.entries) + " 字)";
  menu.about = {
      "Each kanji of JIS X 0208 with its on and kun readings, its name readings",
      "(名乗り), English meanings, stroke count, school grade, frequency rank",
      "and codes.",
  };
  menu.source = {"KANJIDIC of the Electronic Dictionary Research and Development",
                 "Group (EDRDG), Debian package kanjidic."};
  menu.searching = {
      "the kanji (水), an on reading (スイ or すい), a kun",
      "reading without its marks (みず; つぐ for つ.ぐ) or an English word of its",
      "meanings (water). Readings and meanings come before name readings, then",
      "the commoner kanji.",
  };
  for (const auto& [kanji, at] : samples_) menu.samples.emplace_back(eucjp_to_jis(kanji), at);
  book_.set_menu(menu.text());
  book_.set_copyright(edrdg_copyright(header_, "a KANJIDIC file", stats_.substituted));

  // These lambdas capture nothing, so they convert to the function pointer add_tree() takes. Key
  // is named in each call because it cannot be deduced from a lambda.
  auto plain = [](const Key&) -> uint8_t { return 0; };
  auto reading = [](const Key& k) -> uint8_t { return k.rank; };
  auto word = [](const Key& k) -> uint8_t { return k.whole ? 0 : 1; };
  add_tree<Key>(book_, 0x30, PageForm::variable, reading_keys_, reading);
  add_tree<Key>(book_, 0x90, PageForm::variable, reading_keys_, reading);
  add_tree<Key>(book_, 0x60, PageForm::variable, kanji_keys_, plain);
  add_tree<Key>(book_, 0x50, PageForm::variable, kanji_keys_, plain);
  // The prefix and suffix searches of a kanji (日*, *日), as in the other
  // books; a headword is one kanji, so they find that kanji.
  add_tree<Key>(book_, 0x91, PageForm::variable, kanji_keys_, plain);
  // Type 71h stores its keys reversed, which leaves a key of one kanji unchanged.
  add_tree<Key>(book_, 0x71, PageForm::variable, kanji_keys_, plain);
  add_tree<Key>(book_, 0x40, PageForm::variable, word_keys_, word);
  add_tree<Key>(book_, 0x92, PageForm::variable, word_keys_, word);
  // The same words again in grouped form: a word shared by several kanji becomes one header with a
  // member for each.
  add_tree<Key>(book_, 0x80, PageForm::word_grouped, word_keys_, word);
  // Copied again because the substitution count was handed to edrdg_copyright() after the first
  // copy.
  stats = stats_;
  return 0;
}

// Returns 1 when reading the lines fails, before finish() runs, so stats and error are not set
// here; otherwise the result is that of finish(), 0 or -1.
int read_kanjidic_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error) {
  KanjidicBookWriter writer(book, file_is_utf8(in));
  if (for_each_line(in, [&writer](std::string_view l) { writer.add_line(l); })) return 1;
  return writer.finish(stats, error);
}

}  // namespace authoring
