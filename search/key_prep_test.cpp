#include "search/key_prep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

using Codes = std::vector<uint16_t>;

// The codes of a JIS string.
Codes codes_of(const unsigned char* s) {
  Codes c;
  for (int i = 0; i < 160 && (s[i] || s[i + 1]); i += 2)
    c.push_back(static_cast<uint16_t>(s[i] << 8 | s[i + 1]));
  return c;
}

// A JIS string of codes, in a key buffer.
struct Key {
  unsigned char b[kKeyBufferSize] = {};
  explicit Key(const Codes& codes) {
    int n = 0;
    for (uint16_t c : codes) {
      b[n++] = static_cast<unsigned char>(c >> 8);
      b[n++] = static_cast<unsigned char>(c);
    }
  }
};

// A typed line (UTF-8 here, Shift-JIS for the program) widened to JIS.
struct Typed {
  unsigned char b[kKeyBufferSize] = {};
  explicit Typed(const char* utf8) { line_to_jis(b, platform::utf8_to_sjis(utf8).c_str()); }
};

// Makes the slot map hold entries of exactly these types.
void give_slots(std::initializer_list<uint8_t> types) {
  int n = 0;
  for (uint8_t t : types) {
    session().search.index_table.entries[n] = IndexEntry();
    session().search.index_table.entries[n].type = t;
    session().search.index_table.entries[n].start_block = 2;
    ++n;
  }
  session().search.index_table.book_entries = session().search.index_table.next_free_entry =
      static_cast<int16_t>(n);
  select_index_range(session().search, 0, static_cast<int16_t>(n));
}

class KeyPrepTest : public testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  void TearDown() override {
    platform::end_capture();
    free_multi_index_tables(session().search);
    sector_cache_reset_for_test(session().book);
    platform::remove_memory_images();
  }
};

TEST_F(KeyPrepTest, NextKeywordSplitsAtSeparatorsAndMarkers) {
  struct Case {
    const char* line;
    std::vector<Codes> keywords;
  };
  const uint16_t a = 0x2361, b = 0x2362, c = 0x2363, d = 0x2364, x = 0x2378, y = 0x2379;
  const Case cases[] = {
      {"abc d", {{a, b, c}, {d}}},
      {"abc=d", {{a, b, c}, {d}}},
      {"abc+d", {{a, b, c}, {0x215C, d}}},
      {"++x", {{0x215C}, {0x215C, x}}},
      {"@x+y", {{0x2177, x}, {0x215C, y}}},
      {"  = a ==  b = ", {{a}, {b}}},
      {"　ａ　", {{a}}},
      {"", {{}}},
      {"   ", {{}}},
      {"＝＝", {{}}},
  };
  for (const Case& cs : cases) {
    Typed line(cs.line);
    const unsigned char* rest = line.b;
    std::vector<Codes> got;
    do {
      unsigned char keyword[kKeyBufferSize];
      std::memset(keyword, 0xEE, sizeof keyword);
      rest = next_keyword(keyword, rest);
      got.push_back(codes_of(keyword));
    } while (jis_at(rest, 0) != 0 && got.size() < 10);
    EXPECT_EQ(got, cs.keywords) << cs.line;
  }
}

TEST_F(KeyPrepTest, NextKeywordCutsAKeywordLongerThanAKey) {
  unsigned char source[400] = {};
  for (int i = 0; i < 190; ++i) {
    source[2 * i] = 0x23;
    source[2 * i + 1] = 0x61;
  }
  unsigned char keyword[kKeyBufferSize];
  const unsigned char* rest = next_keyword(keyword, source);
  EXPECT_EQ(codes_of(keyword).size(), 80u);
  EXPECT_EQ(keyword[160], 0);
  EXPECT_EQ(keyword[161], 0);
  EXPECT_EQ(jis_at(rest, 0), 0);
}

// --- the index choice ----------------------------------------------------

TEST_F(KeyPrepTest, ChoiceOfIndexByClassWildcardAndMarker) {
  struct Case {
    const char* typed;
    std::initializer_list<uint8_t> slots;
    int type;  // -1: no index
    MatchMode mode;
    Codes key;
  };
  const uint16_t a = 0x2361, b = 0x2362, c = 0x2363, star = 0x2176;
  const uint16_t ka = 0x242B, na = 0x244A, taberu_ta = 0x3F29, be = 0x2459, mi = 0x382B,
                 ru = 0x246B;
  const MatchMode E = MatchMode::exact, P = MatchMode::prefix;
  const Case cases[] = {
      // Alphabet.
      {"abc*", {0x92, 0x40}, 0x92, P, {a, b, c}},
      {"abc*", {0x40}, 0x40, E, {a, b, c}},
      {"abc", {0x92}, 0x92, E, {a, b, c}},
      {"*abc", {0x72, 0x40}, 0x72, P, {c, b, a}},
      {"*abc", {0x40, 0x92}, 0x40, E, {a, b, c}},
      {"*abc", {0x92}, 0x92, P, {a, b, c}},
      {"ab*c", {0x60, 0x40, 0x92}, 0x60, E, {a, b, star, c}},
      {"αβ", {0x40}, 0x40, E, {0x2641, 0x2642}},
      {"дб", {0x40}, 0x40, E, {0x2755, 0x2752}},
      // Markers.
      {"+abc", {0x80, 0x40}, 0x80, E, {a, b, c}},
      {"+abc", {0x40}, 0x40, E, {a, b, c}},
      {"@abc", {0x81, 0x40}, 0x81, E, {a, b, c}},
      {"+", {0x80}, 0x80, E, {}},
      // Numbers.
      {"12ab", {0xA0, 0x60}, 0xA0, E, {0x2331, 0x2332, a, b}},
      {"ab12", {0xA0, 0x60}, 0x60, E, {a, b, 0x2331, 0x2332}},
      {"12", {0x60}, 0x60, E, {0x2331, 0x2332}},
      // Kana.
      {"かな", {0x30, 0x90}, 0x30, E, {ka, na}},
      {"かな*", {0x90, 0x30}, 0x90, P, {ka, na}},
      {"かな*", {0x30}, 0x30, E, {ka, na}},
      {"かな", {0x90}, 0x90, E, {ka, na}},
      {"*かな", {0x70, 0x30}, 0x70, P, {na, ka}},
      {"～かな", {0x70}, 0x70, P, {na, ka}},
      {"かな～", {0x90}, 0x90, P, {ka, na}},
      {"かな~", {0x91, 0x60}, 0x60, E, {ka, na, 0x2131}},  // ASCII tilde is ￣: mixed
      {"かな", {0x91}, 0x91, E, {ka, na}},
      {"かな", {}, -1, E, {ka, na}},
      {"・か・な", {0x30}, 0x30, E, {0x2126, ka, 0x2126, na}},
      {"ー", {0x30}, 0x30, E, {0x213C}},
      {"ｶﾞ", {0x30}, 0x30, E, {0x252B, 0x212B}},
      // Kanji and mixed keys.
      {"漢字", {0x50, 0x60}, 0x50, E, {0x3441, 0x3B7A}},
      {"漢字", {0x60}, 0x60, E, {0x3441, 0x3B7A}},
      // With a wildcard, the notation prefix or suffix index where there is
      // one (the kanji index finds whole keys only), else the kanji index.
      {"漢字*", {0x50, 0x91}, 0x91, P, {0x3441, 0x3B7A}},
      {"*漢字", {0x50, 0x71}, 0x71, P, {0x3B7A, 0x3441}},
      {"漢字*", {0x50, 0x71}, 0x50, E, {0x3441, 0x3B7A}},
      {"*漢字", {0x50, 0x91}, 0x50, E, {0x3441, 0x3B7A}},
      // A trailing wildcard after mixed text is cut too: a prefix search.
      {"食べ＊", {0x91, 0x60}, 0x91, P, {taberu_ta, be}},
      {"見る*", {0x91}, 0x91, P, {mi, ru}},
      {"食べ＊", {0x60}, 0x60, E, {taberu_ta, be}},
      {"*食べ＊", {0x71, 0x60}, 0x71, P, {star, be, taberu_ta}},
      // Only wildcards.
      {"*", {0x71, 0x60}, 0x71, P, {}},
      {"*", {0x60}, 0x60, E, {}},
      {"**ab", {0x71, 0x72}, 0x71, P, {b, a, star}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.typed);
    give_slots(cs.slots);
    Typed key(cs.typed);
    session().search.key_prep.match_mode = MatchMode::prefix;
    const IndexEntry* e = choose_index(session().search, key.b);
    if (cs.type < 0) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->type, cs.type);
      EXPECT_EQ(session().search.key_prep.match_mode, cs.mode);
    }
    EXPECT_EQ(codes_of(key.b), cs.key);
  }
}

TEST_F(KeyPrepTest, KeyClassOfEachRange) {
  struct Case {
    uint16_t code;
    KeyClass cls;
  };
  const Case cases[] = {
      {0x2341, KeyClass::alphabet}, {0x235A, KeyClass::alphabet}, {0x235B, KeyClass::mixed},
      {0x2361, KeyClass::alphabet}, {0x237A, KeyClass::alphabet}, {0x2621, KeyClass::alphabet},
      {0x2638, KeyClass::alphabet}, {0x2639, KeyClass::mixed},    {0x2641, KeyClass::alphabet},
      {0x2658, KeyClass::alphabet}, {0x2721, KeyClass::alphabet}, {0x2741, KeyClass::alphabet},
      {0x2742, KeyClass::mixed},    {0x2751, KeyClass::alphabet}, {0x2771, KeyClass::alphabet},
      {0x2421, KeyClass::kana},     {0x2476, KeyClass::kana},     {0x2477, KeyClass::mixed},
      {0x2521, KeyClass::kana},     {0x2576, KeyClass::kana},     {0x213C, KeyClass::kana},
      {0x212B, KeyClass::kana},     {0x212C, KeyClass::kana},     {0x2330, KeyClass::number},
      {0x2339, KeyClass::number},   {0x3021, KeyClass::kanji},    {0x7FFF, KeyClass::kanji},
      {0x3020, KeyClass::mixed},    {0x8000, KeyClass::mixed},    {0x2121, KeyClass::none},
      {0x2147, KeyClass::none},     {0x215D, KeyClass::none},     {0x2126, KeyClass::none},
  };
  for (const Case& c : cases) EXPECT_EQ(key_class_of(c.code), c.cls) << std::hex << c.code;
}

// --- folding -------------------------------------------------------------

TEST_F(KeyPrepTest, FoldingByEveryStyleField) {
  struct Case {
    uint8_t s1, s2, s3;
    Codes key, folded;
  };
  // ガッコー: ガ 252Ch, ッ 2543h, コ 2533h, ー 213Ch.
  const Codes gakko = {0x252C, 0x2543, 0x2533, 0x213C};
  const Case cases[] = {
      {0, 0, 0, gakko, {0x242B, 0x2444, 0x2433, 0x242A}},  // かつこお
      {0x02, 0, 0, gakko, {0x242B, 0x2444, 0x2433}},       // long vowel dropped
      {0x01, 0, 0, gakko, {0x242B, 0x2444, 0x2433, 0x213C}},
      {0x03, 0, 0, gakko, {0x242B, 0x2444, 0x2433, 0x213C}},
      {0x55, 0x55, 0x40, gakko, gakko},                       // every field non-zero
      {0x40, 0, 0, gakko, {0x252B, 0x2544, 0x2533, 0x252A}},  // katakana kept: カツコオ
      {0, 0x40, 0, gakko, {0x242B, 0x2443, 0x2433, 0x242A}},  // small tsu kept
      {0, 0x01, 0, gakko, {0x242C, 0x2444, 0x2433, 0x242A}},  // voiced kept
      // カ・ー: the dropped mark is not the previous code.
      {0, 0, 0, {0x252B, 0x2126, 0x213C}, {0x242B, 0x2422}},
      {0x04, 0, 0, {0x252B, 0x2126, 0x213C}, {0x242B, 0x2126, 0x213C}},  // marks kept
      {0, 0, 0, {0x2147, 0x215D, 0x2126, 0x2361}, {0x2341}},
      // Letter case.
      {0, 0, 0, {0x2361, 0x237A, 0x2343}, {0x2341, 0x235A, 0x2343}},
      {0x10, 0, 0, {0x2361, 0x237A, 0x2343}, {0x2361, 0x237A, 0x2343}},
      // ヴ ヵ ヶ become the codes after ん.
      {0, 0, 0, {0x2574, 0x2575, 0x2576}, {0x2474, 0x2475, 0x2476}},
      // Small kana.
      {0, 0, 0, {0x2421, 0x2463, 0x2565, 0x2467, 0x2429}, {0x2422, 0x2464, 0x2466, 0x2468, 0x242A}},
      {0, 0x10, 0, {0x2463}, {0x2463}},
      {0, 0x04, 0, {0x2421}, {0x2421}},
      // Voiced and semi-voiced.
      {0, 0, 0, {0x2450, 0x2451, 0x245C, 0x245D, 0x2474}, {0x244F, 0x244F, 0x245B, 0x245B, 0x2474}},
      {0, 0, 0x40, {0x2451, 0x2450}, {0x2451, 0x244F}},
      // The long vowel after each vowel row, after ん, after other codes.
      {0, 0, 0, {0x242B, 0x213C, 0x213C}, {0x242B, 0x2422, 0x2422}},  // かーー
      {0, 0, 0, {0x2473, 0x213C}, {0x2473, 0x2473}},                  // んー
      {0, 0, 0, {0x2437, 0x213C, 0x2455, 0x213C}, {0x2437, 0x2424, 0x2455, 0x2426}},
      {0, 0, 0, {0x2531, 0x213C, 0x2572, 0x213C}, {0x2431, 0x2428, 0x2472, 0x242A}},
      {0x40, 0, 0, {0x2531, 0x213C}, {0x2531, 0x2528}},  // katakana kept: the vowel too
      {0, 0, 0, {0x2361, 0x213C}, {0x2341, 0x213C}},     // ａー
      {0, 0, 0, {0x213C, 0x2422}, {0x213C, 0x2422}},
      {0, 0, 0, {0x246E, 0x213C}, {0x246E, 0x213C}},     // ゎ has no vowel
      {0, 0x10, 0, {0x2463, 0x213C}, {0x2463, 0x213C}},  // small ゃ kept: no vowel
      {0, 0, 0, {0x2463, 0x213C}, {0x2464, 0x2422}},     // folded to や: あ
      {0, 0, 0, {0x2450, 0x213C}, {0x244F, 0x2422}},     // ば → は, then あ
      {0, 0x01, 0, {0x2450, 0x213C}, {0x2450, 0x213C}},  // ば kept: no vowel
      // Kanji and other codes pass.
      {0, 0, 0, {0x3441, 0x2176, 0x7E7E}, {0x3441, 0x2176, 0x7E7E}},
  };
  for (const Case& c : cases) {
    IndexEntry e;
    e.style[0] = c.s1;
    e.style[1] = c.s2;
    e.style[2] = c.s3;
    Key key(c.key);
    unsigned char out[kKeyBufferSize];
    std::memset(out, 0xEE, sizeof out);
    fold_key(out, key.b, &e);
    EXPECT_EQ(codes_of(out), c.folded) << "case " << (&c - cases);
  }
}

TEST_F(KeyPrepTest, FoldingStopsAt160Bytes) {
  Codes many(80, 0x2361);
  Key key(many);
  IndexEntry e;
  unsigned char out[kKeyBufferSize + 8];
  std::memset(out, 0xEE, sizeof out);
  fold_key(out, key.b, &e);
  EXPECT_EQ(codes_of(out), Codes(80, 0x2341));
  EXPECT_EQ(out[160], 0);
  EXPECT_EQ(out[161], 0);
  EXPECT_EQ(out[162], 0xEE);
}

// --- number prefixes -----------------------------------------------------

// A book whose standard range has the exact alphabet index, and one
// multi-index table with the group 1 of a prefix alphabet index.
void open_book_with_group() {
  authoring::Book book;
  authoring::Text t;
  t.chars("x").line_break();
  book.add_entry("x", t);
  authoring::IndexTableRow exact;
  exact.type = 0x40;
  exact.start_block = 2;
  exact.block_count = 1;
  authoring::IndexTableRow prefix = exact;
  prefix.type = 0x92;
  book.add_index_entry(exact);
  book.add_multi_index({{"甲", {prefix}}});
  platform::add_memory_image("mem:keys", book.build());
  ASSERT_EQ(open_source(session().book, false, "mem:keys"), 0);
  ASSERT_EQ(load_index_table(session().search), 0);
}

TEST_F(KeyPrepTest, NumberPrefixSelectsARangeForOneKeyword) {
  open_book_with_group();
  ASSERT_NE(multi_index_group(session().search, 1), nullptr);
  const int16_t first = session().search.index_table.range_first,
                end = session().search.index_table.range_end;
  struct Case {
    const char* typed;
    int type;  // -1: the keyword fails
    MatchMode mode;
    Codes folded;
  };
  const uint16_t A = 0x2341, B = 0x2342, X = 0x2358, Y = 0x2359, Z = 0x235A;
  const Case cases[] = {
      {"0:xyz", 0x40, MatchMode::exact, {X, Y, Z}},
      {"1:ab*", 0x92, MatchMode::prefix, {A, B}},
      {"01:ab*", 0x92, MatchMode::prefix, {A, B}},
      {"1:ab", 0x92, MatchMode::exact, {A, B}},
      {"ab*", 0x40, MatchMode::exact, {A, B}},
      {"2:ab", -1, MatchMode::exact, {}},
      // Group numbers are 16-bit and signed: larger numbers name no group
      // rather than wrapping round onto one.
      {"65536:ab", -1, MatchMode::exact, {}},
      {"65537:ab", -1, MatchMode::exact, {}},
      {"32768:ab", -1, MatchMode::exact, {}},
      {"99999999999999999999:ab", -1, MatchMode::exact, {}},
      {"1:", -1, MatchMode::exact, {}},  // the group has no notation index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Typed keyword(c.typed);
    const IndexEntry* e = prepare_key(session().search, keyword.b);
    if (c.type < 0) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->type, c.type);
      EXPECT_EQ(session().search.key_prep.match_mode, c.mode);
      EXPECT_EQ(codes_of(session().search.key_prep.folded_key), c.folded);
    }
    // The range is the standard one again.
    EXPECT_EQ(session().search.index_table.range_first, first);
    EXPECT_EQ(session().search.index_table.range_end, end);
    EXPECT_EQ(slot_entry(session().search, 0x92), nullptr);
  }
}

TEST_F(KeyPrepTest, NumberPrefixWithoutMultiIndexTables) {
  give_slots({0x40});
  Typed one("1:xyz");
  EXPECT_EQ(prepare_key(session().search, one.b), nullptr);
  Typed zero("0:xyz");
  const IndexEntry* e = prepare_key(session().search, zero.b);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 0x40);
  EXPECT_EQ(codes_of(session().search.key_prep.unfolded_key), (Codes{0x2378, 0x2379, 0x237A}));
  EXPECT_EQ(session().search.index_table.range_end, 1);
  // Digits without a colon are part of the key.
  give_slots({0xA0});
  Typed digits("12ab");
  e = prepare_key(session().search, digits.b);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, 0xA0);
  EXPECT_EQ(number_prefix_length(digits.b), 0);
  EXPECT_EQ(number_prefix_length(zero.b), 4);
}

TEST_F(KeyPrepTest, PrefixAnnouncesTheGroupUnderSerachIndex) {
  open_book_with_group();
  session().settings.serach_index = true;
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  Typed keyword("1:ab");
  EXPECT_NE(prepare_key(session().search, keyword.b), nullptr);
  platform::out_flush();
  platform::end_capture();
  EXPECT_EQ(platform::sjis_to_utf8(captured.out), "－－ 01:甲 －－\n");
}

// --- stems ---------------------------------------------------------------

TEST_F(KeyPrepTest, EnglishSuffixesAndTheirStems) {
  struct Case {
    const char* typed;
    std::vector<std::string> stems;  // empty: no rule fits
  };
  const Case cases[] = {
      {"cities", {"citie", "citi", "city"}},
      {"going", {"go", "goe"}},
      {"Taxes", {"taxe", "tax"}},
      {"ＣＡＴＳ", {"cat"}},
      {"is", {"i"}},
      {"s", {}},
      {"es", {"e"}},
      {"tried", {"trie", "tri", "try"}},
      {"baked", {"bake", "bak"}},
      {"happiest", {"happie", "happi", "happy"}},
      {"biggest", {"bigge"}},
      {"happier", {"happie", "happi", "happy"}},
      {"bigger", {"bigge", "bigg"}},
      {"paper", {"pape", "pap"}},
      {"car", {"ca"}},
      {"quickly", {"quick", "quickle"}},
      {"ly", {}},
      {"ing", {}},
      {"word", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Typed keyword(c.typed);
    EXPECT_EQ(english_suffix(session().search, keyword.b), !c.stems.empty());
    std::vector<std::string> got;
    while (const unsigned char* stem = next_stem(session().search)) {
      // Candidates are full-width lower-case letters.
      std::string ascii;
      for (uint16_t code : codes_of(stem)) ascii += static_cast<char>(code - 0x2361 + 'a');
      got.push_back(ascii);
      ASSERT_LT(got.size(), 5u);
    }
    EXPECT_EQ(got, c.stems);
    EXPECT_EQ(next_stem(session().search), nullptr);
  }
}

TEST_F(KeyPrepTest, StemsOfOtherCharactersWidenTheirBytes) {
  // あｓ: the bytes of あ (24h 22h) come back widened, as ＄ and ”.
  Key keyword({0x2422, 0x2373});
  ASSERT_TRUE(english_suffix(session().search, keyword.b));
  const unsigned char* stem = next_stem(session().search);
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(codes_of(stem), (Codes{0x2170, 0x2149}));
  // A false return leaves nothing to try.
  Key none({0x2361});
  EXPECT_FALSE(english_suffix(session().search, none.b));
  EXPECT_EQ(next_stem(session().search), nullptr);
}

}  // namespace
}  // namespace dic

namespace dic {
namespace {

// The letter forms of a key: FreePWING's (upper case 20h lower, lower case as
// it is) as typed first, then where the style folds case every letter so
// lowered, every letter in lower case, and the mixes of up to four letters.
TEST(LetterForms, FollowFreePwingsKeysAndTheStyleBytes) {
  IndexEntry folds;  // style bytes 0: every conversion asked for
  IndexEntry keeps_case;
  keeps_case.style[0] = 0x10;
  auto forms = [](const Codes& key, const IndexEntry& e) {
    LetterForms f;
    letter_forms(Key(key).b, &e, &f);
    std::vector<Codes> out;
    for (int i = 0; i < f.count; ++i) out.push_back(codes_of(f.form[i]));
    return out;
  };
  // Ｖサ: Ｖ 2356h.
  EXPECT_EQ(forms({0x2356, 0x2535}, folds),
            std::vector<Codes>({{0x2336, 0x2535}, {0x2376, 0x2535}}));
  // ｖサ typed in lower case: as typed, then lowered.
  EXPECT_EQ(forms({0x2376, 0x2535}, folds),
            std::vector<Codes>({{0x2376, 0x2535}, {0x2336, 0x2535}}));
  EXPECT_EQ(forms({0x2376, 0x2535}, keeps_case), std::vector<Codes>({{0x2376, 0x2535}}));
  // ３Ｐｌ: the digit stays; four forms of two letters.
  const std::vector<Codes> pl = forms({0x2333, 0x2350, 0x236C}, folds);
  ASSERT_EQ(pl.size(), 4u);
  EXPECT_EQ(pl[0], Codes({0x2333, 0x2330, 0x236C}));
  EXPECT_EQ(pl[1], Codes({0x2333, 0x2330, 0x232C}));
  EXPECT_EQ(pl[2], Codes({0x2333, 0x2370, 0x236C}));
  EXPECT_EQ(pl[3], Codes({0x2333, 0x2370, 0x232C}));
  // Five letters: no mixes; none at all without letters.
  EXPECT_EQ(forms({0x2341, 0x2362, 0x2343, 0x2364, 0x2345}, folds).size(), 3u);
  EXPECT_TRUE(forms({0x2422, 0x3021}, folds).empty());
  // Eighty letters, the longest key: every form within the buffer.
  LetterForms f;
  letter_forms(Key(Codes(80, 0x2341)).b, &folds, &f);
  EXPECT_EQ(f.count, 2);  // as typed, every letter lowered, is one
  for (int i = 0; i < f.count; ++i) EXPECT_EQ(codes_of(f.form[i]).size(), 80u);
}

}  // namespace
}  // namespace dic
