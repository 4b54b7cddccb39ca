// Searching books that FreePWING writes, an independent writer of the book
// format: a few hundred lines of EDICT become a book at test time
// (tests/freepwing_edict/build.sh), and every headword and reading, prefix
// and suffix searches, the keyword index and intersections are checked
// against what the EDICT lines imply. The expectations are computed here from
// the EUC-JP source lines, with FreePWING's own normalisation of index words
// (upper case, marks and blanks dropped, a hiragana copy of words with
// katakana), not with the reader's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/morphology.h"
#include "platform/process.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "search/key_prep.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"
#include "text/entry_display.h"

namespace dic {
namespace {

using Jis = std::vector<uint16_t>;

// JIS X 0208 to Shift-JIS, written out here from the code layout.
std::string jis_to_sjis_text(const Jis& jis) {
  std::string s;
  for (uint16_t c : jis) {
    int hi = c >> 8, lo = c & 0xFF;
    const int s1 = (hi - 0x21) / 2 + (hi <= 0x5E ? 0x81 : 0xC1);
    int s2 = (hi & 1) ? lo + 0x1F + (lo >= 0x60 ? 1 : 0) : lo + 0x7E;
    s += static_cast<char>(s1);
    s += static_cast<char>(s2);
  }
  return s;
}

// EUC-JP bytes of JIS X 0208 characters to JIS codes; false when the text
// holds anything else (ASCII, half-width kana, JIS X 0212).
bool euc_to_jis(const std::string& euc, Jis* out) {
  out->clear();
  for (size_t i = 0; i < euc.size(); i += 2) {
    const unsigned char a = euc[i];
    if (a < 0xA1 || a > 0xFE || i + 1 >= euc.size()) return false;
    const unsigned char b = euc[i + 1];
    if (b < 0xA1 || b > 0xFE) return false;
    out->push_back(static_cast<uint16_t>((a & 0x7F) << 8 | (b & 0x7F)));
  }
  return true;
}

// An index word as FreePWING records it: the blank and the marks ’ － ・ ‐
// dropped. (It also means to turn full-width lower-case letters into upper
// case, but turns the upper-case ones Ａ-Ｚ into the codes 2321h-233Ah
// instead and leaves the lower-case ones, whatever the index's style bytes
// say; the search tries those forms when the folded key finds nothing.)
Jis fpw_normal(const Jis& w) {
  Jis n;
  for (uint16_t c : w) {
    if (c == 0x2121 || c == 0x2147 || c == 0x215D || c == 0x2126 || c == 0x213E) continue;
    if (c >= 0x2341 && c <= 0x235A) c = static_cast<uint16_t>(c - 0x20);
    n.push_back(c);
  }
  return n;
}

// The keys FreePWING writes for a word: its normal form, and the same with
// every katakana turned into hiragana when it has any.
std::vector<Jis> fpw_keys(const Jis& w) {
  std::vector<Jis> keys{fpw_normal(w)};
  Jis hira = keys[0];
  bool kata = false;
  for (uint16_t& c : hira)
    if ((c >> 8) == 0x25) {
      c = static_cast<uint16_t>(0x2400 | (c & 0xFF));
      kata = true;
    }
  if (kata) keys.push_back(hira);
  return keys;
}

struct EdictLine {
  std::string heading_utf8;           // "HEADWORD [READING]", as the FreePWING book has it
  std::string dicbook_heading_utf8;   // "READING【HEADWORD】", as dicbook edict writes it
  std::string glosses_lower;          // every gloss, in lower case
  Jis headword, reading;              // reading empty when the line has none
  std::set<std::string> gloss_words;  // lower case, of the first gloss
  std::vector<Jis> keys;              // every key of the entry in the word indexes
};

std::string euc_to_utf8(const std::string& euc) {
  std::string out;
  size_t i = 0;
  while (i < euc.size()) {
    const unsigned char a = euc[i];
    if (a < 0x80) {
      out += euc[i++];
      continue;
    }
    Jis one;
    if (i + 1 < euc.size() && euc_to_jis(euc.substr(i, 2), &one)) {
      out += platform::sjis_to_utf8(jis_to_sjis_text(one));
      i += 2;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

std::vector<EdictLine> read_slice(const std::string& path) {
  std::vector<EdictLine> lines;
  std::ifstream in(path, std::ios::binary);
  const std::regex form(R"(^(\S+)(?: \[(\S+)\])? /(.*)/$)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    // The parser leaves out lines with JIS X 0212 characters.
    if (!std::regex_match(text, m, form) || text.find('\x8f') != std::string::npos) continue;
    EdictLine line;
    const std::string headword = m[1], reading = m[2], glosses = m[3];
    line.heading_utf8 = euc_to_utf8(m[2].matched ? headword + " [" + reading + "]" : headword);
    line.dicbook_heading_utf8 =
        euc_to_utf8(m[2].matched ? reading + "\xA1\xDA" + headword + "\xA1\xDB" : headword);
    line.glosses_lower = glosses;
    for (char& c : line.glosses_lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ok = euc_to_jis(headword, &line.headword) &&
                    (!m[2].matched || euc_to_jis(reading, &line.reading));
    if (!ok) line.headword.clear();
    std::string first = glosses.substr(0, glosses.find('/'));
    first = std::regex_replace(first, std::regex(R"(^(\s*\([^)]*\))+\s*)"), "");
    const std::regex letters("[A-Za-z]+");
    for (std::sregex_iterator w(first.begin(), first.end(), letters), end; w != end; ++w) {
      std::string word = w->str();
      for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      line.gloss_words.insert(word);
    }
    for (const Jis* w : {&line.headword, &line.reading})
      if (!w->empty())
        for (const Jis& k : fpw_keys(*w))
          if (!k.empty()) line.keys.push_back(k);
    lines.push_back(line);
  }
  return lines;
}

// A word that can be typed as one keyword meaning the same as the index
// word: no separator, marker, wildcard or number prefix, nothing that the
// index's folding and FreePWING's differ on but its letters, and within a
// key's 160 bytes.
bool typeable(const Jis& w) {
  if (w.empty() || w.size() > 80) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    const uint16_t c = w[i];
    if (c == 0x2121 || c == 0x2161 || c == 0x215C || c == 0x2177 || c == 0x2176 || c == 0x2141 ||
        c == 0x213E || c == 0x2127)
      return false;
  }
  return !fpw_normal(w).empty();
}

// The books of one slice of EDICT: written by FreePWING, and by dicbook edict.
class BookSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TestDir();
    const std::string book = dir_->path() + "/book";
    const std::string log = " >>'" + dir_->path() + "/build.log' 2>&1";
    const std::string freepwing =
        "sh '" DIC_SOURCE_DIR "/tests/freepwing_edict/build.sh' '" + book + "'" + log;
    const std::string dicbook =
        "'" DICBOOK "' edict '" + book + "/edict.txt' '" + book + "/edict.book'" + log;
    built_ = std::system(freepwing.c_str()) == 0 && std::system(dicbook.c_str()) == 0;
    if (built_) slice_ = new std::vector<EdictLine>(read_slice(book + "/edict.txt"));
  }
  static void TearDownTestSuite() {
    delete slice_;
    slice_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(built_) << "books not built; see " << dir_->path() << "/build.log";
    renew_session();
    sector_cache_init(session().book);
    book_ = dir_->path() + "/book/" + book_file();
    ASSERT_EQ(open_source(session().book, false, book_.c_str()), 0);
    ASSERT_EQ(load_index_table(session().search), 0);
  }
  void TearDown() override {
    platform::end_capture();
    sector_cache_reset_for_test(session().book);
  }

  // The book file in the folder of the books.
  virtual std::string book_file() const = 0;
  // The heading of a line as the book has it.
  virtual const std::string& heading(const EdictLine& line) const = 0;

  const std::vector<EdictLine>& slice() const { return *slice_; }

  // The first line of the text at each hit, in UTF-8.
  std::multiset<std::string> headings(int n) {
    std::multiset<std::string> out;
    std::vector<Hit> hits(session().search.index_search.hit_list,
                          session().search.index_search.hit_list + n);
    for (const Hit& h : hits) {
      char line[400];
      std::string first;
      if (begin_entry_text(session().display, h.block, h.offset) == 0) {
        while (fill_line(session().display, line, 390, sizeof line)) {
          first = line;
          while (!first.empty() && (first.back() == '\n' || first.back() == ' ')) first.pop_back();
          if (!first.empty()) break;
        }
      }
      out.insert(platform::sjis_to_utf8(first));
    }
    return out;
  }

  // Searches a typed line (Shift-JIS), capturing what it prints.
  int search(const std::string& sjis) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const SearchResult result = search_line(session().search, sjis.c_str());
    write_count_lines(result);
    const int n = result.count;
    own_hits_ = result.sections.empty() ? n : result.sections[0].start;
    platform::out_flush();
    platform::end_capture();
    printed_ = captured.out;
    return n;
  }

  // The headings of the slice lines that satisfy the predicate.
  template <typename Pred>
  std::multiset<std::string> expected(Pred pred) const {
    std::multiset<std::string> out;
    for (const EdictLine& line : slice())
      if (pred(line)) out.insert(heading(line));
    return out;
  }

  // The headings that a walk of a word index yields for the keys that
  // satisfy the predicate: the index holds every key of every line (reversed
  // in a suffix index), in key order and, for equal keys, in text order; a
  // position repeated in consecutive matches is one hit.
  template <typename Pred>
  // With once, each entry at most once however many of its keys match (as a
  // prefix or suffix search lists it).
  std::multiset<std::string> walked(Pred pred, bool reversed = false, bool once = false) const {
    std::vector<std::pair<Jis, size_t>> index;
    for (size_t i = 0; i < slice().size(); ++i)
      for (Jis k : slice()[i].keys) {
        if (reversed) std::reverse(k.begin(), k.end());
        index.emplace_back(k, i);
      }
    std::sort(index.begin(), index.end());
    std::multiset<std::string> out;
    size_t previous = SIZE_MAX;
    std::set<size_t> listed;
    for (const auto& [key, i] : index) {
      if (!pred(key)) continue;
      if (i != previous && (!once || listed.insert(i).second)) out.insert(heading(slice()[i]));
      previous = i;
    }
    return out;
  }

  // Searches each inflected form of kInflected (below) and checks that it
  // finds every entry of its dictionary form, through MeCab where dic has it
  // and through the ending table with DICMECAB=off, and that -s has the
  // form to report.
  void check_inflected_forms();

  static testing_support::TestDir* dir_;
  static bool built_;
  static std::vector<EdictLine>* slice_;
  std::string book_;
  std::string printed_;
  int own_hits_ = 0;  // the hits of the last search found as typed
};

testing_support::TestDir* BookSearch::dir_ = nullptr;
bool BookSearch::built_ = false;
std::vector<EdictLine>* BookSearch::slice_ = nullptr;

class FreePwingSearch : public BookSearch {
 protected:
  std::string book_file() const override { return "honmon"; }
  const std::string& heading(const EdictLine& line) const override { return line.heading_utf8; }
};

class DicbookEdictSearch : public BookSearch {
 protected:
  std::string book_file() const override { return "edict.book"; }
  const std::string& heading(const EdictLine& line) const override {
    return line.dicbook_heading_utf8;
  }
};

// The difference of two lists of headings, for a failure message.
std::string difference(const std::multiset<std::string>& got,
                       const std::multiset<std::string>& want) {
  std::string out;
  std::vector<std::string> d;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(d));
  for (const std::string& h : d) out += "\n  unexpected: " + h;
  d.clear();
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(d));
  for (const std::string& h : d) out += "\n  missing: " + h;
  return out;
}

// Inflected forms, each with the dictionary form it is found by: verbs of
// every class (godan of each ending, ichidan, する, 来る), i- and
// na-adjectives, polite, past, negative, te- and progressive forms. Of the
// entries of the dictionary form, those of a class the ending rules out are
// not found: the godan 刷る (する) inflects as 刷らない, not しない, and 来る
// read きたる as 来ります.
struct Inflected {
  const char* form;
  const char* dictionary_form;
  // The headword and reading of the entry left out.
  const char* not_headword = "";
  const char* not_reading = "";
};
constexpr Inflected kInflected[] = {
    {"買った", "買う"},
    {"買わない", "買う"},
    {"買います", "買う"},
    {"書いた", "書く"},
    {"書きます", "書く"},
    {"書かない", "書く"},
    {"書いて", "書く"},
    {"泳いだ", "泳ぐ"},
    {"泳いで", "泳ぐ"},
    {"話した", "話す"},
    {"話さない", "話す"},
    {"待った", "待つ"},
    {"待ちます", "待つ"},
    {"死んだ", "死ぬ"},
    {"死なない", "死ぬ"},
    {"遊んだ", "遊ぶ"},
    {"遊んで", "遊ぶ"},
    {"読んで", "読む"},
    {"読みました", "読む"},
    {"読まない", "読む"},
    {"帰った", "帰る"},
    {"帰らない", "帰る"},
    {"帰ります", "帰る"},
    {"行きました", "行く"},
    {"行って", "行く"},
    {"行きません", "行く"},
    {"食べた", "食べる"},
    {"食べない", "食べる"},
    {"食べています", "食べる"},
    {"食べました", "食べる"},
    {"見ている", "見る"},
    {"見ました", "見る"},
    {"読んでいる", "読む"},
    {"書いています", "書く"},
    {"待っていた", "待つ"},
    {"しない", "する", "刷る", "する"},
    {"しました", "する", "刷る", "する"},
    {"来ます", "来る", "来る", "きたる"},
    {"来た", "来る", "来る", "きたる"},
    {"来なかった", "来る", "来る", "きたる"},
    {"こない", "くる"},
    {"高かった", "高い"},
    {"高くない", "高い"},
    {"高くて", "高い"},
    {"寒かった", "寒い"},
    {"寒くない", "寒い"},
    {"静かな", "静か"},
    {"静かに", "静か"},
    {"静かだった", "静か"},
    {"きれいな", "きれい"},
    {"勉強した", "勉強"},
};

void BookSearch::check_inflected_forms() {
  auto utf8 = [](const Jis& w) { return platform::sjis_to_utf8(jis_to_sjis_text(w)); };
  for (const char* mecab : {"on", "off"}) {
    if (std::string(mecab) == "on" && !platform::morphology_built_in()) continue;
    platform::env_set("DICMECAB", mecab);
    for (const Inflected& c : kInflected) {
      const auto want = expected([&](const EdictLine& l) {
        const bool left_out =
            utf8(l.headword) == c.not_headword && utf8(l.reading) == c.not_reading;
        return (utf8(l.headword) == c.dictionary_form || utf8(l.reading) == c.dictionary_form) &&
               !left_out;
      });
      ASSERT_FALSE(want.empty()) << c.dictionary_form << " is not in the slice";
      ASSERT_TRUE(expected([&](const EdictLine& l) {
                    return utf8(l.headword) == c.form || utf8(l.reading) == c.form;
                  }).empty())
          << c.form << " is a word of the slice itself";
      const int n = search(platform::utf8_to_sjis(c.form));
      EXPECT_FALSE(session().search.index_search.ambiguous) << c.form << ", MeCab " << mecab;
      const auto got = headings(n);
      EXPECT_EQ(got, want) << c.form << ", MeCab " << mecab << difference(got, want);
      char form[kKeyBufferSize];
      jis_to_sjis_string(form, session().search.index_search.dictionary_form, kJisStringMax);
      EXPECT_EQ(platform::sjis_to_utf8(form), c.dictionary_form) << c.form << ", MeCab " << mecab;
    }
  }
}

TEST_F(FreePwingSearch, InflectedFormsFindTheirDictionaryForms) { check_inflected_forms(); }
TEST_F(DicbookEdictSearch, InflectedFormsFindTheirDictionaryForms) { check_inflected_forms(); }

bool has_key(const EdictLine& line, const Jis& key) {
  return std::find(line.keys.begin(), line.keys.end(), key) != line.keys.end();
}

TEST_F(FreePwingSearch, TheBookHasTheThreeWordIndexes) {
  ASSERT_NE(slot_entry(session().search, 0x91), nullptr);
  ASSERT_NE(slot_entry(session().search, 0x71), nullptr);
  ASSERT_NE(slot_entry(session().search, 0x80), nullptr);
  EXPECT_GT(slice().size(), 300u);
}

// Every headword and every reading, typed as it stands, finds exactly the
// entries that have it as headword or reading (in the prefix notation index,
// in exact mode), with their headings.
TEST_F(FreePwingSearch, EveryHeadwordAndReadingIsFoundExactly) {
  int searched = 0, skipped = 0;
  std::set<Jis> done;
  for (const EdictLine& line : slice()) {
    for (const Jis* w : {&line.headword, &line.reading}) {
      if (w->empty()) continue;
      if (!typeable(*w)) {
        ++skipped;
        continue;
      }
      if (!done.insert(*w).second) continue;
      const Jis key = fpw_normal(*w);
      search(jis_to_sjis_text(*w));
      const auto want = walked([&](const Jis& k) { return k == key; });
      ASSERT_FALSE(session().search.index_search.ambiguous) << line.heading_utf8;
      // The hits found as typed: a word that is also an inflected form
      // (おみずに) finds its dictionary form's entries after them.
      const auto got = headings(own_hits_);
      ASSERT_EQ(got, want) << "searching " << platform::sjis_to_utf8(jis_to_sjis_text(*w))
                           << difference(got, want);
      ASSERT_EQ(chosen_index(session().search)->type, 0x91);
      ++searched;
    }
  }
  EXPECT_GT(searched, 600);
  EXPECT_LT(skipped, searched / 20);
}

bool is_letter(uint16_t c) { return (c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A); }

// Headwords with full-width Latin letters (Ｖサイン, ３ＰＬ, ｅメール) are found
// typed as they are seen, in ASCII, and in either case; with more than four
// letters in mixed case, in a case of their own only as typed.
TEST_F(FreePwingSearch, HeadwordsWithLettersAreFoundInAsciiAndInEitherCase) {
  int words = 0;
  for (const EdictLine& line : slice()) {
    const Jis& w = line.headword;
    int letters = 0;
    bool upper = false, lower = false;
    for (uint16_t c : w) {
      letters += is_letter(c);
      upper = upper || (c >= 0x2341 && c <= 0x235A);
      lower = lower || (c >= 0x2361 && c <= 0x237A);
    }
    if (letters == 0 || !typeable(w)) continue;
    ++words;
    auto in_case = [&](int change) {  // 0 as seen, 1 upper, 2 lower
      Jis t = w;
      for (uint16_t& c : t)
        if (is_letter(c))
          c = static_cast<uint16_t>(change == 1 ? (c & ~0x20) : change == 2 ? (c | 0x20) : c);
      return t;
    };
    auto ascii = [](const Jis& t) {
      std::string out;
      for (uint16_t c : t)
        out += (is_letter(c) || (c >= 0x2330 && c <= 0x2339))
                   ? std::string(1, static_cast<char>(c & 0x7F))
                   : jis_to_sjis_text({c});
      return out;
    };
    const auto want =
        expected([&](const EdictLine& l) { return l.headword == w || l.reading == w; });
    for (int change : {0, 1, 2}) {
      if (change != 0 && upper && lower && letters > 4) continue;
      const Jis typed = in_case(change);
      for (const std::string& sjis : {jis_to_sjis_text(typed), ascii(typed)}) {
        const int n = search(sjis);
        ASSERT_FALSE(session().search.index_search.ambiguous) << platform::sjis_to_utf8(sjis);
        const auto got = headings(n);
        for (const std::string& h : want)
          EXPECT_EQ(got.count(h), 1u) << "searching " << platform::sjis_to_utf8(sjis) << ": " << h;
      }
    }
  }
  EXPECT_GE(words, 30);
}

// Prefix and suffix searches find every entry with a word that begins or
// ends with the key, once, however many of its words do; katakana words
// through their hiragana copies.
TEST_F(FreePwingSearch, PrefixAndSuffixSearches) {
  const Jis mizu{0x245F, 0x243A};
  const Jis zumi{0x243A, 0x245F};
  auto begins = [](const Jis& with) {
    return [with](const Jis& k) {
      return k.size() >= with.size() && std::equal(with.begin(), with.end(), k.begin());
    };
  };
  const std::string mizu_sjis = platform::utf8_to_sjis("みず");
  struct Case {
    std::string line;
    uint8_t index;
    std::multiset<std::string> want;
  };
  const Case cases[] = {
      {mizu_sjis + "*", 0x91, walked(begins(mizu), false, true)},
      {mizu_sjis + platform::utf8_to_sjis("＊"), 0x91, walked(begins(mizu), false, true)},
      {mizu_sjis + platform::utf8_to_sjis("～"), 0x91, walked(begins(mizu), false, true)},
      {"*" + mizu_sjis, 0x71, walked(begins(zumi), true, true)},
      {platform::utf8_to_sjis("～") + mizu_sjis, 0x71, walked(begins(zumi), true, true)},
  };
  for (const Case& c : cases) {
    const int n = search(c.line);
    EXPECT_GT(c.want.size(), 20u);
    const auto got = headings(n);
    EXPECT_EQ(got, c.want) << platform::sjis_to_utf8(c.line) << difference(got, c.want);
    EXPECT_EQ(chosen_index(session().search)->type, c.index);
    EXPECT_FALSE(session().search.index_search.ambiguous);
  }
}

// ＋ and + search the keyword index, whose leaf pages carry 12-byte tails:
// every word of a first gloss finds the entries whose first gloss holds it.
TEST_F(FreePwingSearch, KeywordIndexFindsEveryGlossWord) {
  std::map<std::string, std::multiset<std::string>> by_word;
  for (const EdictLine& line : slice())
    for (const std::string& w : line.gloss_words) by_word[w].insert(line.heading_utf8);
  ASSERT_GT(by_word.size(), 300u);
  ASSERT_GT(by_word["water"].size(), 25u);
  int i = 0;
  for (const auto& [word, want] : by_word) {
    if (word.size() > 80) continue;
    // Both forms of the marker, and the word in upper case now and then.
    std::string typed = word;
    if (i % 3 == 1) std::transform(typed.begin(), typed.end(), typed.begin(), ::toupper);
    const std::string line = (i++ % 2 ? platform::utf8_to_sjis("＋") : std::string("+")) + typed;
    const int n = search(line);
    ASSERT_EQ(chosen_index(session().search)->type, 0x80);
    ASSERT_FALSE(session().search.index_search.ambiguous) << word;
    const auto got = headings(n);
    ASSERT_EQ(got, want) << word << difference(got, want);
  }
}

// Two keywords: the second keeps those hits of the first that it finds too,
// and the count lines say so.
TEST_F(FreePwingSearch, TwoKeywordsIntersect) {
  const Jis mizu{0x245F, 0x243A};
  auto water = [](const EdictLine& l) { return l.gloss_words.count("water") > 0; };
  auto mizu_start = [&](const EdictLine& l) {
    for (const Jis& k : l.keys)
      if (k.size() >= 2 && k[0] == mizu[0] && k[1] == mizu[1]) return true;
    return false;
  };
  const auto first = expected(water);
  const auto both = expected([&](const EdictLine& l) { return water(l) && mizu_start(l); });
  ASSERT_GT(both.size(), 3u);
  const int n = search("+water " + platform::utf8_to_sjis("みず*"));
  const auto got = headings(n);
  EXPECT_EQ(got, both) << difference(got, both);
  // The second keyword's own matches: every entry with a word that begins
  // with みず, once per word that does.
  int second_found = 0;
  for (const EdictLine& l : slice())
    for (const Jis& k : l.keys)
      if (k.size() >= 2 && k[0] == mizu[0] && k[1] == mizu[1]) ++second_found;
  std::ostringstream want;
  want << "＋ｗａｔｅｒ\t" << first.size() << " 項目\n"
       << "みず＊\t" << second_found << "/" << first.size() << ":" << both.size() << " 項目\n";
  EXPECT_EQ(platform::sjis_to_utf8(printed_), want.str());
}

// A key that sorts after every key of the index finds nothing; a key between
// two keys finds the next one, flagged ambiguous.
TEST_F(FreePwingSearch, KeysAfterTheLastEntryAndBetweenEntries) {
  for (const char* key : {"\xEF\xFC", "\xEA\xA4\xEA\xA4\xEA\xA4"}) {  // JIS 7E7Eh; 熙熙熙
    EXPECT_EQ(search(key), 0);
    EXPECT_FALSE(session().search.index_search.ambiguous);
  }
  // All keys of the notation index in byte order; a key just after one of
  // them (its last character one higher, if that is no key) lands on the
  // following key.
  std::set<Jis> keys;
  for (const EdictLine& l : slice())
    for (const Jis& k : l.keys) keys.insert(k);
  int tried = 0;
  for (auto it = keys.begin(); it != keys.end() && tried < 40; ++it) {
    Jis probe = *it;
    probe.push_back(0x2422);  // あ after it
    auto next = keys.upper_bound(probe);
    if (keys.count(probe) || next == keys.end() || !typeable(probe) || probe.size() > 20) continue;
    bool plain = true;  // only kana and kanji, so folding changes nothing
    for (uint16_t c : probe) plain = plain && c >= 0x2421 && (c >> 8) != 0x23;
    if (!plain) continue;
    const int n = search(jis_to_sjis_text(probe));
    ASSERT_EQ(n, 1);
    ASSERT_TRUE(session().search.index_search.ambiguous);
    const auto got = headings(1);
    const Jis want = *next;
    const auto candidates = expected([&](const EdictLine& l) { return has_key(l, want); });
    EXPECT_EQ(candidates.count(*got.begin()), 1u) << *got.begin();
    ++tried;
  }
  EXPECT_GT(tried, 10);
}

// --- the book of dicbook edict -------------------------------------------

// A word that can be typed as one keyword of the same meaning.
bool typeable_in_dicbook(const Jis& w) {
  if (w.empty() || w.size() > 80) return false;
  for (uint16_t c : w) {
    if (c == 0x2121 || c == 0x2161 || c == 0x215C || c == 0x2177 || c == 0x2176 || c == 0x2141 ||
        c == 0x2127 || (c >= 0x2621 && c <= 0x2771))
      return false;
  }
  return true;
}

// The set of hit positions of the last search.
std::set<std::pair<uint32_t, uint16_t>> positions(int n) {
  std::set<std::pair<uint32_t, uint16_t>> out;
  for (int i = 0; i < n; ++i)
    out.emplace(session().search.index_search.hit_list[i].block,
                session().search.index_search.hit_list[i].offset);
  return out;
}

// True when the lower-case text holds the word on its own (no letter, digit
// or apostrophe joined to it).
bool holds_word(const std::string& text, const std::string& word) {
  auto joins = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '\''; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool left = at == 0 || !joins(text[at - 1]);
    const bool right = at + word.size() >= text.size() || !joins(text[at + word.size()]);
    if (left && right) return true;
  }
  return false;
}

// The text without its parenthesised parts (the tags of EDICT glosses).
std::string without_parentheses(const std::string& text) {
  std::string out;
  int depth = 0;
  for (char c : text) {
    if (c == '(' || c == '{') ++depth;
    if (depth == 0) out += c;
    if ((c == ')' || c == '}') && depth > 0) --depth;
  }
  return out;
}

TEST_F(DicbookEdictSearch, EveryHeadwordAndReadingFindsItsEntry) {
  int searched = 0;
  for (const EdictLine& line : slice()) {
    for (const Jis* w : {&line.headword, &line.reading}) {
      if (!typeable_in_dicbook(*w)) continue;
      const int n = search(jis_to_sjis_text(*w));
      const std::string typed = platform::sjis_to_utf8(jis_to_sjis_text(*w));
      ASSERT_GT(n, 0) << typed;
      ASSERT_FALSE(session().search.index_search.ambiguous) << typed;
      ASSERT_LT(n, 300) << typed;
      ASSERT_GE(headings(n).count(heading(line)), 1u) << typed;
      ++searched;
    }
  }
  EXPECT_GT(searched, 700);
}

// English words are found without ＋ (the exact alphabet index) and with it
// (the word index); a plural that no gloss holds finds its singular's
// entries through the stems.
TEST_F(DicbookEdictSearch, EnglishWordsAndTheirPlurals) {
  std::set<std::string> words;
  for (const EdictLine& line : slice()) {
    const std::string text = without_parentheses(line.glosses_lower);
    const std::regex letters("[a-z]{3,}");
    for (std::sregex_iterator w(text.begin(), text.end(), letters), end; w != end; ++w)
      words.insert(w->str());
  }
  ASSERT_GT(words.size(), 300u);
  int plurals = 0;
  for (const std::string& word : words) {
    // Entries that must be found (the word outside the tags) and that may be.
    std::multiset<std::string> must, may;
    for (const EdictLine& line : slice()) {
      if (holds_word(without_parentheses(line.glosses_lower), word)) must.insert(heading(line));
      if (line.glosses_lower.find(word) != std::string::npos) may.insert(heading(line));
    }
    if (must.empty() || may.size() >= 300) continue;
    for (const std::string& typed : {word, "+" + word}) {
      const int n = search(typed);
      ASSERT_FALSE(session().search.index_search.ambiguous) << typed;
      const auto got = headings(n);
      ASSERT_TRUE(std::includes(got.begin(), got.end(), must.begin(), must.end()))
          << typed << difference(got, must);
      ASSERT_TRUE(std::includes(may.begin(), may.end(), got.begin(), got.end()))
          << typed << difference(got, may);
    }
    // The plural, when no gloss has it.
    const char last = word.back();
    if (last == 's' || last == 'x' || last == 'z' || last == 'h' || last == 'y') continue;
    const std::string plural = word + "s";
    // Nowhere, also not once the index has dropped the marks ' and - (so
    // "that's" is a key ＴＨＡＴＳ).
    bool anywhere = false;
    for (const EdictLine& line : slice()) {
      std::string text = line.glosses_lower;
      text.erase(
          std::remove_if(text.begin(), text.end(), [](char c) { return c == '\'' || c == '-'; }),
          text.end());
      anywhere = anywhere || text.find(plural) != std::string::npos;
    }
    if (anywhere) continue;
    const auto singular = positions(search(word));
    const auto found = positions(search(plural));
    ASSERT_FALSE(session().search.index_search.ambiguous) << plural;
    ASSERT_TRUE(std::includes(found.begin(), found.end(), singular.begin(), singular.end()))
        << plural;
    ++plurals;
  }
  EXPECT_GT(plurals, 100);
}

TEST_F(DicbookEdictSearch, PrefixSuffixAndTwoKeywords) {
  const Jis mizu{0x245F, 0x243A};
  std::multiset<std::string> starts, ends;
  for (const EdictLine& line : slice()) {
    const Jis& r = line.reading.empty() ? line.headword : line.reading;
    if (r.size() >= 2 && r[0] == mizu[0] && r[1] == mizu[1]) starts.insert(heading(line));
    if (r.size() >= 2 && r[r.size() - 2] == mizu[0] && r.back() == mizu[1])
      ends.insert(heading(line));
  }
  ASSERT_GT(starts.size(), 20u);
  ASSERT_GT(ends.size(), 20u);
  struct Case {
    std::string typed;
    const std::multiset<std::string>* must;
  };
  const Case cases[] = {
      {platform::utf8_to_sjis("みず*"), &starts},
      {platform::utf8_to_sjis("ミズ＊"), &starts},  // katakana typed for a hiragana reading
      {platform::utf8_to_sjis("*みず"), &ends},
      {platform::utf8_to_sjis("～ミズ"), &ends},
  };
  for (const Case& c : cases) {
    const int n = search(c.typed);
    EXPECT_FALSE(session().search.index_search.ambiguous);
    const auto got = headings(n);
    EXPECT_TRUE(std::includes(got.begin(), got.end(), c.must->begin(), c.must->end()))
        << platform::sjis_to_utf8(c.typed) << difference(got, *c.must);
  }
  // Two keywords keep the hits that both find.
  const auto water = positions(search("water"));
  const auto mizu_hits = positions(search(platform::utf8_to_sjis("みず*")));
  std::set<std::pair<uint32_t, uint16_t>> both;
  std::set_intersection(water.begin(), water.end(), mizu_hits.begin(), mizu_hits.end(),
                        std::inserter(both, both.begin()));
  ASSERT_GT(both.size(), 3u);
  EXPECT_EQ(positions(search("water " + platform::utf8_to_sjis("みず*"))), both);
  const std::string first = platform::utf8_to_sjis("ｗａｔｅｒ\t");
  EXPECT_EQ(printed_.substr(0, first.size()), first);
}

}  // namespace
}  // namespace dic
