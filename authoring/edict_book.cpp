#include "authoring/edict_book.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace authoring {

namespace {

constexpr size_t kMenuSamples = 20;

bool is_euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Length of the EUC-JP character at the start of s; 0 when it is broken.
size_t euc_char_length(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  if (b0 == 0x8E)
    return s.size() >= 2 && static_cast<uint8_t>(s[1]) >= 0xA1 && static_cast<uint8_t>(s[1]) <= 0xDF
               ? 2
               : 0;
  if (b0 == 0x8F)
    return s.size() >= 3 && is_euc_byte(static_cast<uint8_t>(s[1])) &&
                   is_euc_byte(static_cast<uint8_t>(s[2]))
               ? 3
               : 0;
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
    if (c == "\xA1\xA9")
      any = true;
    else if (c != "\xA1\xA1")
      return false;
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
    if (n == 1)
      code = jis_of_byte(b0);
    else if (n == 2 && b0 == 0x8E)
      code = jis_of_byte(static_cast<uint8_t>(s[1]));
    else if (n == 2)
      code = static_cast<uint16_t>((b0 << 8 | static_cast<uint8_t>(s[1])) & 0x7F7F);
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
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const size_t slash = line.find(" /");
  if (slash == std::string_view::npos || slash == 0 || line.back() != '/' || !valid_eucjp(line))
    return false;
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
    if (gloss == "(P)")
      entry.popular = true;
    else if (!gloss.empty() && gloss.substr(0, 4) != "EntL")
      entry.glosses.emplace_back(gloss);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return !entry.glosses.empty();
}

bool edict_is_utf8(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") return true;
  bool any = false;
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    any = true;
    size_t n = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
      n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
      n = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
      n = 4;
    else
      return false;
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= s.size()) return true;  // cut by the end of the sample
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return any;
}

std::string utf8_to_eucjp(std::string_view s, size_t* substituted) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const size_t n = utf8_char_length(s);
    const auto b0 = static_cast<uint8_t>(s[0]);
    if (b0 < 0x80) {
      out += s[0];
    } else {
      uint16_t code = jis_of(s.substr(0, n));
      if (!code) {
        code = kGetaMark;
        if (substituted) ++*substituted;
      }
      out += static_cast<char>((code >> 8) | 0x80);
      out += static_cast<char>((code & 0xFF) | 0x80);
    }
    s.remove_prefix(n);
  }
  return out;
}

std::vector<std::string> gloss_words(std::string_view gloss) {
  // The leading tags: "(n) (vs) {comp} ...".
  for (;;) {
    while (!gloss.empty() && gloss[0] == ' ') gloss.remove_prefix(1);
    if (gloss.empty() || (gloss[0] != '(' && gloss[0] != '{')) break;
    const size_t close = gloss.find(gloss[0] == '(' ? ')' : '}');
    if (close == std::string_view::npos) break;
    gloss.remove_prefix(close + 1);
  }
  std::vector<std::string> words;
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  size_t i = 0;
  while (i < gloss.size()) {
    if (!word_char(gloss[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < gloss.size() && (word_char(gloss[j]) || (gloss[j] == '\'' && j + 1 < gloss.size() &&
                                                        word_char(gloss[j + 1]))))
      ++j;
    if (j - i <= 80) words.emplace_back(gloss.substr(i, j - i));
    i = j;
  }
  return words;
}

namespace {

// Key styles (bytes 1 to 3; a field of 0 folds): katakana, letter case,
// marks, small kana and ー folded, voiced and semi-voiced kana kept; the
// suffix indexes keep ー, since their keys are reversed and the kana before
// a mark would be the one after it.
const uint8_t kStyle[3] = {0x00, 0x01, 0x40};
const uint8_t kSuffixStyle[3] = {0x01, 0x01, 0x40};

// True when a JIS string is what dic takes for an alphabet key: Latin,
// Greek or Cyrillic letters, with blanks and the marks ’ － ・ between them.
bool all_letters(const std::vector<uint8_t>& jis) {
  bool any = false;
  for (size_t i = 0; i + 1 < jis.size(); i += 2) {
    const uint16_t c = static_cast<uint16_t>(jis[i] << 8 | jis[i + 1]);
    if (c == 0x2121 || c == 0x2147 || c == 0x215D || c == 0x2126) continue;
    const bool letter = (c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A) ||
                        (c >= 0x2621 && c <= 0x2638) || (c >= 0x2641 && c <= 0x2658) ||
                        (c >= 0x2721 && c <= 0x2741) || (c >= 0x2751 && c <= 0x2771);
    if (!letter) return false;
    any = true;
  }
  return any;
}

bool all_kanji(const uint8_t* jis, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i + 1 < n; i += 2)
    if (jis[i] < 0x30) return false;
  return true;
}

// Makes room for extra more elements in a store that grows to the whole
// dictionary, by an eighth at a time rather than by doubling: such a store
// then has at most an eighth of its size unused.
template <typename Store>
void make_room(Store& store, size_t extra) {
  const size_t need = store.size() + extra;
  if (need > store.capacity())
    store.reserve(std::max(need, store.capacity() + store.capacity() / 8));
}

// One key of a tree being filled: its bytes in a shared arena.
struct KeyRef {
  uint32_t offset;
  uint32_t block;
  uint16_t within;  // the offset of the position
  uint8_t length;   // at most 160
  uint8_t rank;
  Position position() const { return Position{block, within}; }
};

}  // namespace

EdictBookWriter::EdictBookWriter(Book& book, bool utf8)
    : book_(book), utf8_(utf8), keys_(std::make_shared<Keys>()) {
  stats_.utf8 = utf8;
}

void EdictBookWriter::add_line(std::string_view raw) {
  ++line_no_;
  if (line_no_ == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  if (raw.find_first_not_of(" \t\r") == std::string_view::npos) return;
  std::string converted;
  std::string_view line = raw;
  if (utf8_) {
    converted = utf8_to_eucjp(raw, &stats_.substituted);
    line = converted;
  }
  EdictEntry e;
  if (!parse_edict_line(line, e)) {
    if (++stats_.skipped == 1) stats_.first_skipped_line = line_no_;
    return;
  }
  if (line_no_ == 1 && e.kanji.empty() && is_header_head(e.kana)) {
    header_ = e.glosses;
    return;
  }
  Text text;
  text.begin_heading();
  put_heading_text(text, e, stats_.substituted);
  text.end_heading().line_break();
  for (const std::string& gloss : e.glosses) {
    put_eucjp(text, gloss, stats_.substituted);
    text.line_break();
  }
  Record r;
  r.position = book_.add_entry("", text);
  ++stats_.entries;

  const std::vector<uint8_t> reading = eucjp_to_jis(e.kana);
  const std::vector<uint8_t> headword = eucjp_to_jis(e.kanji);
  std::vector<uint8_t>& jis_ = keys_->jis;
  make_room(jis_, reading.size() + headword.size());
  r.reading = static_cast<uint32_t>(jis_.size());
  r.reading_length = static_cast<uint16_t>(std::min<size_t>(reading.size(), 0xFFFF));
  jis_.insert(jis_.end(), reading.begin(), reading.begin() + r.reading_length);
  r.headword = static_cast<uint32_t>(jis_.size());
  r.headword_length = static_cast<uint16_t>(std::min<size_t>(headword.size(), 0xFFFF));
  jis_.insert(jis_.end(), headword.begin(), headword.begin() + r.headword_length);

  r.latin_headword = all_letters(headword.empty() ? reading : headword);

  r.popular = e.popular;

  // The words, lower case, each marked 1 when it is a whole gloss ("(n)
  // water"), once (with its best mark).
  std::vector<std::string> words;
  for (const std::string& gloss : e.glosses) {
    std::vector<std::string> w = gloss_words(gloss);
    const bool whole = w.size() == 1;
    for (std::string& x : w) {
      for (char& c : x)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      words.push_back((whole ? "\x01" : "\x02") + x);
    }
  }
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return a.substr(1) != b.substr(1) ? a.substr(1) < b.substr(1) : a < b;
  });
  words.erase(std::unique(words.begin(), words.end(),
                          [](const std::string& a, const std::string& b) {
                            return a.substr(1) == b.substr(1);
                          }),
              words.end());
  std::string& words_ = keys_->words;
  r.words = static_cast<uint32_t>(words_.size());
  r.word_count = static_cast<uint16_t>(std::min<size_t>(words.size(), 0xFFFF));
  size_t word_bytes = 0;
  for (size_t i = 0; i < r.word_count; ++i) word_bytes += words[i].size() + 1;
  make_room(words_, word_bytes);
  for (size_t i = 0; i < r.word_count; ++i) {
    words_ += words[i];
    words_ += '\0';
  }
  make_room(keys_->records, 1);
  keys_->records.push_back(r);
}

// Adds one tree whose keys keys_of() gives for each record (widened, not
// yet folded); at build time the keys are folded, sorted and packed.
struct EdictBookWriter::SortedKeys {
  std::vector<uint8_t> arena;
  std::vector<KeyRef> refs;
  bool built = false;
  int users = 0;  // trees still to be written from these keys
};

void EdictBookWriter::add_keys(KeysOf keys_of, uint8_t type, const uint8_t style[3], PageForm form,
                               std::shared_ptr<SortedKeys> share) {
  uint8_t st[3] = {style[0], style[1], style[2]};
  if (share) ++share->users;
  const std::string what = "writing index tree " + std::to_string(++trees_);
  auto fill = [data = keys_, keys_of, type, st, form, share, progress = progress_,
               what](IndexTreeWriter& w) {
    auto tick = [&](size_t done, size_t total) {
      if (progress) progress->update(what.c_str(), done, total);
    };
    SortedKeys own;
    SortedKeys& sorted = share ? *share : own;
    std::vector<uint8_t>& arena = sorted.arena;
    std::vector<KeyRef>& refs = sorted.refs;
    if (!sorted.built) {
      sorted.built = true;
      std::vector<std::vector<uint8_t>> keys;
      std::vector<uint8_t> ranks;
      // Room for every key at once, so that the array does not grow by
      // doubling.
      size_t count = 0;
      for (const Record& r : data->records) {
        keys.clear();
        ranks.clear();
        keys_of(*data, r, keys, ranks);
        count += keys.size();
      }
      refs.reserve(count);
      // Each distinct key once in the arena (the English words recur over
      // many entries): an open-addressed table of the first ref of each.
      constexpr uint32_t kFree = 0xFFFFFFFF;
      std::vector<uint32_t> slots(1024, kFree);
      size_t distinct = 0;
      auto hash = [](const uint8_t* p, size_t n) {
        uint64_t h = 14695981039346656037u;
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
        return static_cast<size_t>(h ^ h >> 29);
      };
      auto intern = [&](const std::vector<uint8_t>& key) -> uint32_t {
        if (2 * (distinct + 1) > slots.size()) {
          std::vector<uint32_t> grown(2 * slots.size(), kFree);
          for (uint32_t ref : slots) {
            if (ref == kFree) continue;
            size_t i = hash(&arena[refs[ref].offset], refs[ref].length) & (grown.size() - 1);
            while (grown[i] != kFree) i = (i + 1) & (grown.size() - 1);
            grown[i] = ref;
          }
          slots.swap(grown);
        }
        size_t i = hash(key.data(), key.size()) & (slots.size() - 1);
        for (; slots[i] != kFree; i = (i + 1) & (slots.size() - 1)) {
          const KeyRef& other = refs[slots[i]];
          if (other.length == key.size() &&
              std::memcmp(&arena[other.offset], key.data(), key.size()) == 0)
            return other.offset;
        }
        slots[i] = static_cast<uint32_t>(refs.size());
        ++distinct;
        const auto offset = static_cast<uint32_t>(arena.size());
        arena.insert(arena.end(), key.begin(), key.end());
        return offset;
      };
      for (const Record& r : data->records) {
        tick(static_cast<size_t>(&r - data->records.data()) / 2, data->records.size());
        keys.clear();
        ranks.clear();
        keys_of(*data, r, keys, ranks);
        for (size_t k = 0; k < keys.size(); ++k) {
          const std::vector<uint8_t> folded = index_key(keys[k], type, st);
          if (folded.empty()) continue;
          const uint32_t offset = intern(folded);
          refs.push_back(KeyRef{offset, r.position.block, r.position.offset,
                                static_cast<uint8_t>(folded.size()), ranks[k]});
        }
      }
      std::vector<uint32_t>().swap(slots);
      arena.shrink_to_fit();
      auto less = [&arena](const KeyRef& a, const KeyRef& b) {
        const int c = a.offset == b.offset ? 0
                                           : std::memcmp(&arena[a.offset], &arena[b.offset],
                                                         std::min(a.length, b.length));
        if (c != 0) return c < 0;
        if (a.length != b.length) return a.length < b.length;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.position() < b.position();
      };
      std::sort(refs.begin(), refs.end(), less);
    }
    // Alike keys share their bytes in the arena.
    auto same_key = [](const KeyRef& a, const KeyRef& b) { return a.offset == b.offset; };
    for (size_t i = 0; i < refs.size();) {
      tick(refs.size() + i, 2 * refs.size());
      size_t j = i + 1;
      while (j < refs.size() && same_key(refs[i], refs[j])) ++j;
      const uint8_t* key = &arena[refs[i].offset];
      // The positions of one key, each once, at its best rank.
      std::vector<Position> at;
      std::unordered_set<uint64_t> seen;
      for (size_t k = i; k < j; ++k) {
        const Position p = refs[k].position();
        if (j - i <= 16 ? std::find(at.begin(), at.end(), p) == at.end()
                        : seen.insert(uint64_t{p.block} << 16 | p.offset).second)
          at.push_back(p);
      }
      if (form == PageForm::word_grouped && at.size() > 1) {
        w.add_header(std::vector<uint8_t>(key, key + refs[i].length), at.front());
        for (Position p : at) w.add_member({}, p, p);
      } else {
        for (Position p : at) w.add_plain(key, refs[i].length, p, p);
      }
      i = j;
    }
    if (share && --share->users == 0) sorted = SortedKeys{};
  };
  book_.add_index(type, style, form, 0, 0, false, fill);
}

int EdictBookWriter::finish(EdictStats& stats, std::string& error) {
  if (stats_.entries == 0) {
    stats = stats_;
    error = "no dictionary entries";
    return -1;
  }
  // The menu: a title, then references to entries spread over the book.
  Text menu;
  menu.narrow_ascii("EDICT 和英辞典 (" + std::to_string(stats_.entries) + " 項目)")
      .line_break()
      .line_break();
  const size_t n = std::min(kMenuSamples, stats_.entries);
  for (size_t i = 0; i < n; ++i) {
    const std::vector<uint8_t>& jis_ = keys_->jis;
    const Record& r = keys_->records[i * stats_.entries / n];
    menu.begin_reference();
    menu.bytes(std::vector<uint8_t>(jis_.begin() + r.reading,
                                    jis_.begin() + r.reading + r.reading_length));
    if (r.headword_length) {
      menu.chars("【");
      menu.bytes(std::vector<uint8_t>(jis_.begin() + r.headword,
                                      jis_.begin() + r.headword + r.headword_length));
      menu.chars("】");
    }
    menu.end_reference(r.position).line_break();
  }
  book_.set_menu(menu);

  Text copyright;
  for (const std::string& line : header_) {
    put_eucjp(copyright, line, stats_.substituted);
    copyright.line_break();
  }
  if (!header_.empty()) copyright.line_break();
  copyright.narrow_ascii("This book was written from an EDICT file by dicbook.").line_break();
  book_.set_copyright(copyright);

  using KeyList = std::vector<std::vector<uint8_t>>;
  using RankList = std::vector<uint8_t>;
  auto reading = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    keys.emplace_back(d.jis.begin() + r.reading, d.jis.begin() + r.reading + r.reading_length);
    ranks.push_back(r.popular ? 0 : 1);
  };
  // The headword: the kanji form, or the kana of a word written in kana.
  auto headword = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    if (r.headword_length)
      keys.emplace_back(d.jis.begin() + r.headword, d.jis.begin() + r.headword + r.headword_length);
    else
      keys.emplace_back(d.jis.begin() + r.reading, d.jis.begin() + r.reading + r.reading_length);
    ranks.push_back(r.popular ? 0 : 1);
  };
  auto kanji = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    if (!all_kanji(d.jis.data() + r.headword, r.headword_length)) return;
    keys.emplace_back(d.jis.begin() + r.headword, d.jis.begin() + r.headword + r.headword_length);
    ranks.push_back(r.popular ? 0 : 1);
  };
  // A word that is a whole gloss first, then by (P).
  auto english = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    const char* p = d.words.data() + r.words;
    for (uint16_t i = 0; i < r.word_count; ++i) {
      const std::string_view w(p);
      keys.push_back(jis_string(w.substr(1)));
      ranks.push_back(static_cast<uint8_t>((w[0] == 1 ? 0 : 2) + (r.popular ? 0 : 1)));
      p += w.size() + 1;
    }
  };
  auto alphabet = [english, headword](const Keys& d, const Record& r, KeyList& keys,
                                      RankList& ranks) {
    english(d, r, keys, ranks);
    if (r.latin_headword) headword(d, r, keys, ranks);
  };
  // The exact and prefix indexes of a kind fold the same keys alike: sorted
  // once for both.
  const auto readings = std::make_shared<SortedKeys>(), headwords = std::make_shared<SortedKeys>(),
             letters = std::make_shared<SortedKeys>();
  add_keys(reading, 0x30, kStyle, PageForm::variable, readings);
  add_keys(reading, 0x90, kStyle, PageForm::variable, readings);
  add_keys(reading, 0x70, kSuffixStyle, PageForm::variable);
  add_keys(headword, 0x60, kStyle, PageForm::variable, headwords);
  add_keys(headword, 0x91, kStyle, PageForm::variable, headwords);
  add_keys(headword, 0x71, kSuffixStyle, PageForm::variable);
  add_keys(kanji, 0x50, kStyle, PageForm::variable);
  add_keys(alphabet, 0x40, kStyle, PageForm::variable, letters);
  add_keys(alphabet, 0x92, kStyle, PageForm::variable, letters);
  add_keys(english, 0x80, kStyle, PageForm::word_grouped);
  stats = stats_;
  return 0;
}

int add_edict_to_book(std::string_view edict, Book& book, EdictStats& stats, std::string& error) {
  // The encoding, from the first 64 KiB that hold anything but ASCII (as
  // dicbook edict reads a file).
  size_t first = 0;
  while (first < edict.size() && static_cast<uint8_t>(edict[first]) < 0x80) ++first;
  const size_t from = first < edict.size() ? first - first % 65536 : 0;
  EdictBookWriter writer(book, edict_is_utf8(edict.substr(from, 65536)));
  while (!edict.empty()) {
    const size_t nl = edict.find('\n');
    writer.add_line(edict.substr(0, nl));
    edict.remove_prefix(nl == std::string_view::npos ? edict.size() : nl + 1);
  }
  return writer.finish(stats, error);
}

int read_edict_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error,
                    Progress* progress) {
  std::string sample;
  for (std::string chunk(65536, '\0');;) {
    chunk.resize(std::fread(chunk.data(), 1, 65536, in));
    if (chunk.empty()) break;
    sample = chunk;
    bool ascii = true;
    for (char c : chunk) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (!ascii) break;
    chunk.resize(65536);
  }
  std::rewind(in);
  EdictBookWriter writer(book, edict_is_utf8(sample));
  writer.set_progress(progress);
  struct stat st;
  const off_t size = fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
  char* line = nullptr;
  size_t capacity = 0;
  try {
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) >= 0) {
      std::string_view l(line, static_cast<size_t>(n));
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      writer.add_line(l);
      if (progress && progress->due())
        progress->draw(size > 0 ? "reading the dictionary " +
                                      std::to_string(ftello(in) * 100 / size) + "%"
                                : "reading the dictionary");
    }
  } catch (...) {
    const int error_number = errno;  // for the caller's message
    std::free(line);
    errno = error_number;
    throw;
  }
  std::free(line);
  if (std::ferror(in)) return 1;
  return writer.finish(stats, error);
}

}  // namespace authoring
