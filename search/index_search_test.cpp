#include "search/index_search.h"

#include <gtest/gtest.h>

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
#include "search/key_prep.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/index_pages.h"
#include "tests/session_fixture.h"
#include "text/entry_display.h"

namespace dic {
namespace {

using testing_support::Bytes;
using testing_support::HandBook;
using testing_support::jis;
using testing_support::kFirst;
using testing_support::kKinds;
using testing_support::kLast;
using testing_support::kLeaf;
using testing_support::Page;
using testing_support::wide;

std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }

// A keyword as a JIS string, from ASCII letters and digits.
Bytes key_of(const std::string& ascii) {
  Bytes k = wide(ascii);
  k.push_back(0);
  k.push_back(0);
  return k;
}

class IndexSearchTest : public testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  void TearDown() override {
    platform::end_capture();
    sector_cache_reset_for_test(session().book);
    platform::remove_memory_images();
  }

  // Opens the book as the current source and loads its index table.
  void open(const HandBook& book) {
    platform::add_memory_image("mem:index", book.image());
    ASSERT_EQ(open_source(session().book, false, "mem:index"), 0);
    ASSERT_EQ(load_index_table(session().search), 0);
  }

  // Searches a typed line (Shift-JIS), keeping what it prints.
  int search(const std::string& line) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const SearchResult result = search_line(session().search, line.c_str());
    write_count_lines(result);
    const int n = result.count;
    own_hits = result.sections.empty() ? n : result.sections[0].start;
    platform::out_flush();
    platform::end_capture();
    printed = platform::sjis_to_utf8(captured.out);
    return n;
  }

  std::vector<Hit> hits(int n) const {
    return std::vector<Hit>(session().search.index_search.hit_list,
                            session().search.index_search.hit_list + n);
  }

  long reads() const { return platform::memory_image_reads("mem:index"); }

  std::string printed;
  int own_hits = 0;  // the hits of the last search before its first section
};

std::vector<Hit> H(std::initializer_list<std::pair<uint32_t, uint16_t>> list) {
  std::vector<Hit> v;
  for (auto [b, o] : list) v.push_back(Hit{b, o});
  return v;
}

TEST(SearchState, TheProgramResetStartsItAfresh) {
  session().search.index_search.hit_list[0] = Hit{9, 9};
  session().search.index_search.ambiguous = true;
  session().search.index_search.has_chosen = true;
  session().search.index_search.state = WalkState::grouped;
  session().search.index_search.pages_read = 7;
  session().search.key_prep.match_mode = MatchMode::prefix;
  session().search.key_prep.folded_key[0] = 0x23;
  const unsigned char cats[] = {0x23, 0x63, 0x23, 0x61, 0x23, 0x74, 0x23, 0x73, 0, 0};
  ASSERT_TRUE(english_suffix(session().search, cats));  // a stem left to try
  renew_session();
  EXPECT_EQ(session().search.index_search.hit_list[0], Hit());
  EXPECT_FALSE(session().search.index_search.ambiguous);
  EXPECT_EQ(chosen_index(session().search), nullptr);
  EXPECT_EQ(next_hit(session().search), -1);  // no walk stands
  EXPECT_EQ(session().search.index_search.pages_read, 0u);
  EXPECT_EQ(session().search.key_prep.match_mode, MatchMode::exact);
  EXPECT_EQ(session().search.key_prep.folded_key[0], 0);
  EXPECT_EQ(next_stem(session().search), nullptr);
}

// --- compare_key ---------------------------------------------------------

TEST(CompareKey, ExactAndPrefixModes) {
  struct Case {
    Bytes key, index_key;
    MatchMode mode;
    int sign;
  };
  const Bytes ab = wide("ab"), abc = wide("abc"), ac = wide("ac");
  Bytes ab_padded = ab;
  ab_padded.resize(8, 0);
  Bytes ab_then_junk = ab;
  ab_then_junk.push_back(0);
  ab_then_junk.push_back(0x21);
  const Case cases[] = {
      {ab, ab, MatchMode::exact, 0},
      {ab, abc, MatchMode::exact, -1},
      {ab, abc, MatchMode::prefix, 0},
      {abc, ab, MatchMode::exact, 1},
      {abc, ab, MatchMode::prefix, 1},
      {ab, ac, MatchMode::exact, -1},
      {ac, ab, MatchMode::prefix, 1},
      // A fixed page pads its keys with zero bytes: a key that ends where the
      // padding begins matches in exact mode too.
      {ab, ab_padded, MatchMode::exact, 0},
      {ab, ab_then_junk, MatchMode::exact, -1},
      {{}, ab, MatchMode::prefix, 0},
      {{}, ab, MatchMode::exact, -1},
      {{}, {}, MatchMode::exact, 0},
  };
  for (const Case& c : cases) {
    session().search.key_prep.match_mode = c.mode;
    Bytes key = c.key;
    key.push_back(0);
    key.push_back(0);
    const int r = compare_key(session().search, key.data(), c.index_key.data(),
                              static_cast<int>(c.index_key.size()));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "case " << (&c - cases);
  }
}

TEST(FindHit, BinarySearchOverBlocksFarApart) {
  session().search.index_search = IndexSearchState();
  const Hit sorted[] = {{1, 0},     {1, 9},          {70000, 0},
                        {70000, 5}, {0x01000000, 0}, {0xFFFFFFFF, 0xFFFF}};
  for (int i = 0; i < 6; ++i) session().search.index_search.hit_list[i] = sorted[i];
  for (int i = 0; i < 6; ++i) EXPECT_EQ(find_hit(session().search, sorted[i], 0, 5), i);
  EXPECT_EQ(find_hit(session().search, Hit{70000, 1}, 0, 5), -1);
  EXPECT_EQ(find_hit(session().search, Hit{4464, 0}, 0, 5), -1);  // 70000 - 65536
  EXPECT_EQ(find_hit(session().search, sorted[0], 1, 5), -1);
  EXPECT_EQ(find_hit(session().search, sorted[0], 0, -1), -1);
}

// --- the descent and the leaf walk ---------------------------------------

// A two-level tree of fixed pages (L = 8) in the exact alphabet index:
// keys ａａ, ａｂ, ..., two leaf pages, one upper page.
HandBook fixed_tree() {
  HandBook book;
  const uint32_t upper = 2, leaf1 = 3, leaf2 = 4;
  book.index(0x40, upper, 3);
  book.add(Page(kFirst | kLast, 8, 2).child(wide("ab"), leaf1).child(wide("ba"), leaf2));
  book.add(Page(kLeaf | kFirst, 8, 2).fixed(wide("aa"), 10, 0).fixed(wide("ab"), 10, 100));
  book.add(Page(kLeaf | kLast, 8, 3)
               .fixed(wide("b"), 11, 0)
               .fixed(wide("b"), 11, 0)
               .fixed(wide("ba"), 11, 50));
  (void)upper;
  return book;
}

TEST_F(IndexSearchTest, ExactSearchOnFixedPagesMatchesKeysPaddedWithZeros) {
  open(fixed_tree());
  struct Case {
    const char* line;
    std::vector<Hit> hits;
    bool ambiguous;
  };
  const Case cases[] = {
      {"aa", H({{10, 0}}), false},  {"ab", H({{10, 100}}), false},
      {"AB", H({{10, 0}}), true},    // no folding asked for: sorts before ａａ
      {"b", H({{11, 0}}), false},    // two equal entries in a row give one hit
      {"ba", H({{11, 50}}), false},  // on the second leaf page
      {"a", H({{10, 0}}), true},     // before ａａ: the next entry, ambiguous
      {"abc", H({{11, 0}}), true},   // past the first page: the first of the next
      {"bb", H({}), false},          // after the last key of the index
  };
  for (const Case& c : cases) {
    const int n = search(c.line);
    EXPECT_EQ(hits(n), c.hits) << c.line;
    EXPECT_EQ(session().search.index_search.ambiguous, c.ambiguous) << c.line;
    EXPECT_EQ(printed, "") << c.line;
  }
}

TEST_F(IndexSearchTest, DescentCostsOneReadPerLevel) {
  // Four levels: root, two middle levels, leaves; the key is in the last leaf.
  HandBook book;
  const uint32_t root = 2, mid1 = 3, mid2 = 4, leaf = 5;
  book.index(0x40, root, 5);
  book.add(Page(kFirst | kLast, 4, 1).child(wide("zz"), mid1));
  book.add(Page(kFirst | kLast, 4, 1).child(wide("zz"), mid2));
  book.add(Page(kFirst | kLast, 4, 1).child(wide("zz"), leaf));
  book.add(Page(kLeaf | kFirst | kLast, 4, 2).fixed(wide("m"), 9, 1).fixed(wide("zz"), 9, 2));
  open(book);
  const long before = reads();
  EXPECT_EQ(search("zz"), 1);
  EXPECT_EQ(hits(1), H({{9, 2}}));
  EXPECT_EQ(reads() - before, 4);
  // Warm: the same search again reads nothing from the image.
  const long warm = reads();
  EXPECT_EQ(search("zz"), 1);
  EXPECT_EQ(reads() - warm, 0);
}

TEST_F(IndexSearchTest, UpperLevelGoesOnToTheNextPageOfItsLevel) {
  // The first upper page has no flag 20h and no entry at or after the key:
  // the descent reads the next block, the second page of the same level.
  HandBook book;
  book.index(0x40, 2, 5);
  book.add(Page(kFirst, 4, 1).child(wide("b"), 4));
  book.add(Page(kLast, 4, 1).child(wide("d"), 5));
  book.add(Page(kLeaf | kFirst, 4, 1).fixed(wide("b"), 20, 0));
  book.add(Page(kLeaf | kLast, 4, 2).fixed(wide("c"), 21, 0).fixed(wide("d"), 22, 0));
  open(book);
  EXPECT_EQ(search("d"), 1);
  EXPECT_EQ(hits(1), H({{22, 0}}));
  EXPECT_EQ(search("b"), 1);
  EXPECT_EQ(hits(1), H({{20, 0}}));
  EXPECT_EQ(search("e"), 0);
}

TEST_F(IndexSearchTest, PrefixModeStopsAtTheFirstKeyPastThePrefix) {
  HandBook book;
  book.index(0x92, 2, 1);
  book.add(Page(kLeaf | kFirst | kLast, 0, 5)
               .variable(wide("aa"), 5, 0, 12)
               .variable(wide("ab"), 6, 0, 12)
               .variable(wide("abc"), 7, 0, 12)
               .variable(wide("abd"), 8, 0, 12)
               .variable(wide("ac"), 9, 0, 12));
  open(book);
  EXPECT_EQ(search("ab*"), 3);
  EXPECT_EQ(hits(3), H({{6, 0}, {7, 0}, {8, 0}}));
  EXPECT_EQ(chosen_index(session().search)->type, 0x92);
  EXPECT_EQ(session().search.key_prep.match_mode, MatchMode::prefix);
}

TEST_F(IndexSearchTest, RepeatedPositionsAreOneHitOnlyWhenConsecutive) {
  HandBook book;
  book.index(0x30, 2, 1);
  const Bytes a = jis({0x2422});
  book.add(Page(kLeaf | kFirst | kLast, 0, 4)
               .variable(a, 5, 10)
               .variable(a, 5, 10)
               .variable(a, 6, 0)
               .variable(a, 5, 10));
  open(book);
  EXPECT_EQ(search(sjis("あ")), 3);
  EXPECT_EQ(hits(3), H({{5, 10}, {6, 0}, {5, 10}}));
}

TEST_F(IndexSearchTest, AKeyWithMoreThan300MatchesYields300) {
  // 1000 entries of the same key over several fixed pages (L = 2), one hit
  // each.
  HandBook book;
  const uint32_t first = 2;
  const int per_page = (2048 - 4) / 8, pages = (1000 + per_page - 1) / per_page;
  book.index(0x30, first, pages);
  int made = 0;
  for (int p = 0; p < pages; ++p) {
    const int n = std::min(per_page, 1000 - made);
    Page page(static_cast<uint8_t>(kLeaf | (p == pages - 1 ? kLast : 0)), 2,
              static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i, ++made) page.fixed(jis({0x2422}), 100 + made, 0);
    book.add(page);
  }
  open(book);
  EXPECT_EQ(search(sjis("あ")), 300);
  EXPECT_EQ(session().search.index_search.hit_list[299].block, 399u);
  EXPECT_FALSE(session().search.index_search.ambiguous);
}

// --- variable pages and their tails ----------------------------------------

TEST_F(IndexSearchTest, VariablePageTailsByTypeAndByPage) {
  struct Case {
    uint8_t type;
    int tail;  // as written on the page
    int entries;
    uint32_t block;  // of every position; its high byte is not always 0
  };
  // Types whose table length is 6 (30h, 80h) or 12 (91h), written with the
  // table's length or with the other; pages of one, two and many entries.
  // Block numbers with high bytes set leave the type's length where it reads
  // soundly.
  const Case cases[] = {
      {0x30, 6, 1, 7},  {0x30, 6, 2, 7},           {0x30, 6, 40, 7},           {0x80, 6, 1, 7},
      {0x80, 6, 3, 7},  {0x80, 12, 1, 7},          {0x80, 12, 2, 7},           {0x80, 12, 40, 7},
      {0x91, 12, 1, 7}, {0x91, 12, 2, 7},          {0x91, 12, 40, 7},          {0x91, 6, 2, 7},
      {0x91, 6, 40, 7}, {0x30, 6, 40, 0x24252627}, {0x80, 12, 40, 0x21212121},
  };
  for (const Case& c : cases) {
    SetUp();
    HandBook book;
    book.index(c.type, 2, 1);
    Page page(kLeaf | kFirst | kLast, 0, static_cast<uint16_t>(c.entries));
    for (int i = 0; i < c.entries; ++i)
      page.variable(jis({0x2422, static_cast<uint16_t>(0x2422 + i)}), c.block,
                    static_cast<uint16_t>(i), c.tail);
    book.add(page);
    open(book);
    const std::string plus = c.type == 0x80 ? "+" : "";
    for (int i = 0; i < c.entries; ++i) {
      unsigned char typed[8] = {};
      // あ followed by the i-th kana from あ on, typed in Shift-JIS.
      const uint16_t code = static_cast<uint16_t>(0x82A0 + i);
      typed[0] = 0x82;
      typed[1] = 0xA0;
      typed[2] = static_cast<unsigned char>(code >> 8);
      typed[3] = static_cast<unsigned char>(code);
      // The keyword's own hit; a key that reads as an inflected form of
      // another key of the page (あく of あい) finds that one after it.
      search(plus + reinterpret_cast<char*>(typed));
      ASSERT_EQ(own_hits, 1) << "type " << int(c.type) << " tail " << c.tail << " entries "
                             << c.entries << " i " << i;
      EXPECT_FALSE(session().search.index_search.ambiguous)
          << "case " << (&c - cases) << " i " << i;
      EXPECT_EQ(hits(1), H({{c.block, static_cast<uint16_t>(i)}})) << "case " << (&c - cases);
    }
    TearDown();
  }
}

// --- grouped and word-grouped pages ----------------------------------------

TEST_F(IndexSearchTest, GroupedPagesYieldMembersWhoseWrittenFormMatches) {
  // A kana exact index (30h, 6-byte tails) that folds katakana and voiced
  // marks: the group header holds the folded key かき, the members the
  // written forms かき, カキ and がき.
  HandBook book;
  book.index(0x30, 2, 2, 0x00, 0x00, 0x00);
  const Bytes kaki = jis({0x242B, 0x242D}), kata = jis({0x252B, 0x252D}),
              gaki = jis({0x242C, 0x242D});
  // The first page's count covers the entries after the continuation; its
  // flag 20h ends the walk there.
  book.add(Page(kLeaf | kKinds | kFirst | kLast, 0, 7)
               .plain(jis({0x2422}), 3, 0)
               .header(kaki)
               .member(kaki, 3, 10)
               .member(kata, 3, 20)
               .continuation());
  // The group goes on across the page boundary: its state is kept.
  book.add(Page(kLeaf | kKinds | kLast, 0, 3)
               .member(gaki, 3, 30)
               .plain(jis({0x242F}), 3, 40)
               .plain(jis({0x2431}), 3, 50));
  open(book);
  struct Case {
    const char* typed;
    std::vector<Hit> hits;
    bool ambiguous;
  };
  const Case cases[] = {
      {"かき", H({{3, 10}}), false}, {"カキ", H({{3, 20}}), false}, {"がき", H({{3, 30}}), false},
      {"く", H({{3, 40}}), false},  // after the group, on the continued page
      {"け", H({{3, 50}}), false},   {"い", H({{3, 10}}), true},  // before the group: its first
                                                                  // member
  };
  for (const Case& c : cases) {
    const int n = search(sjis(c.typed));
    EXPECT_EQ(hits(n), c.hits) << c.typed;
    EXPECT_EQ(session().search.index_search.ambiguous, c.ambiguous) << c.typed;
  }
}

TEST_F(IndexSearchTest, ContinuationGoesOnAtOffsetFourOfTheNextBlock) {
  // The entry count of the first page covers the entries of the next block
  // too; the continuation pseudo-entry does not count, and the next block's
  // header bytes are not read (here they are nonsense).
  HandBook book;
  book.index(0x90, 2, 2);
  book.add(
      Page(kLeaf | kKinds | kFirst | kLast, 0, 3).plain(jis({0x2422}), 4, 0, 12).continuation());
  Page next(0x00, 0xEE, 0xEEEE);
  next.plain(jis({0x2424}), 4, 4, 12).plain(jis({0x2426}), 4, 6, 12);
  book.add(next);
  open(book);
  EXPECT_EQ(search(sjis("う")), 1);
  EXPECT_EQ(hits(1), H({{4, 6}}));
  EXPECT_FALSE(session().search.index_search.ambiguous);
  // The walk ends where the first page's count ends, at its flag 20h.
  EXPECT_EQ(search(sjis("え")), 0);
}

TEST_F(IndexSearchTest, WordGroupedPagesYieldEveryMemberOfAMatchingGroup) {
  // Style byte 1 of 0 folds the case.
  HandBook book;
  book.index(0x80, 2, 1, 0x00);
  book.add(Page(kLeaf | kKinds | kFirst | kLast, 0, 7)
               .word_plain(wide("CAT"), 5, 0)
               .word_header(wide("DOG"))
               .word_member(5, 10)
               .word_member(5, 20)
               .word_header(wide("EEL"))
               .word_member(5, 30)
               .word_plain(wide("FOX"), 5, 40));
  open(book);
  struct Case {
    const char* typed;
    std::vector<Hit> hits;
    bool ambiguous;
  };
  const Case cases[] = {
      {"+CAT", H({{5, 0}}), false},           {"+DOG", H({{5, 10}, {5, 20}}), false},
      {"+EEL", H({{5, 30}}), false},          {"+FOX", H({{5, 40}}), false},
      {"+DAB", H({{5, 10}}), true},            // before the group DOG: its first member
      {"+dog", H({{5, 10}, {5, 20}}), false},  // folded to upper case (style 0)
  };
  for (const Case& c : cases) {
    const int n = search(c.typed);
    EXPECT_EQ(hits(n), c.hits) << c.typed;
    EXPECT_EQ(session().search.index_search.ambiguous, c.ambiguous) << c.typed;
  }
}

// --- stems, intersections and count lines ----------------------------------

// An exact alphabet index that folds the case: ＣＡＴ ＣＩＴＹ ＧＯ ＴＡＸ.
HandBook stem_book() {
  HandBook book;
  book.index(0x40, 2, 1, 0x00, 0x00, 0x00);
  book.add(Page(kLeaf | kFirst | kLast, 0, 4)
               .variable(wide("CAT"), 5, 0)
               .variable(wide("CITY"), 6, 0)
               .variable(wide("GO"), 7, 0)
               .variable(wide("TAX"), 8, 0));
  return book;
}

TEST_F(IndexSearchTest, PluralsAndInflectionsFindTheirStems) {
  open(stem_book());
  struct Case {
    const char* typed;
    std::vector<Hit> hits;
    bool ambiguous;
  };
  const Case cases[] = {
      {"city", H({{6, 0}}), false},
      {"cities", H({{6, 0}}), false},  // ｃｉｔｉｅ, ｃｉｔｉ, then ｃｉｔｙ
      {"cats", H({{5, 0}}), false},
      {"going", H({{7, 0}}), false},
      {"Taxes", H({{8, 0}}), false},     // ｔａｘｅ, then ｔａｘ
      {"0:cities", H({{6, 0}}), false},  // the stems keep the number prefix
      // The stems of the key searched: without the marker (no word index)
      // and the wildcards (no prefix or suffix alphabet index).
      {"+cities", H({{6, 0}}), false},
      {"cities*", H({{6, 0}}), false},
      {"*cities", H({{6, 0}}), false},
      // No stem matches: the entry after the last candidate's place (ｄｏｇ).
      {"dogs", H({{7, 0}}), true},
      {"zebras", H({}), false},  // after the last key, stems and all
  };
  for (const Case& c : cases) {
    const int n = search(c.typed);
    EXPECT_EQ(hits(n), c.hits) << c.typed;
    EXPECT_EQ(session().search.index_search.ambiguous, c.ambiguous) << c.typed;
    EXPECT_EQ(chosen_index(session().search)->type, 0x40);
  }
}

TEST_F(IndexSearchTest, NoStemFoundGivesTheEntryAfterTheLastStemsPlace) {
  HandBook book;
  book.index(0x40, 2, 1, 0x00, 0x00, 0x00);
  book.add(
      Page(kLeaf | kFirst | kLast, 0, 2).variable(wide("DOGMA"), 5, 0).variable(wide("TAX"), 6, 0));
  open(book);
  const struct {
    const char* typed;
    std::vector<Hit> hits;
    bool ambiguous;
  } cases[] = {
      // ｄｏｇｓ itself lies after ＤＯＧＭＡ, its stem ｄｏｇ before it.
      {"dogs", H({{5, 0}}), true},
      {"dogma", H({{5, 0}}), false},
      // No suffix, no stem: the entry after the keyword's own place.
      {"dogx", H({{6, 0}}), true},
  };
  for (const auto& c : cases) {
    const int n = search(c.typed);
    EXPECT_EQ(hits(n), c.hits) << c.typed;
    EXPECT_EQ(session().search.index_search.ambiguous, c.ambiguous) << c.typed;
  }
}

TEST_F(IndexSearchTest, StemsAreTriedOnlyOnTheExactAlphabetIndex) {
  HandBook book;
  book.index(0x60, 2, 1, 0x00, 0x00, 0x00);  // the exact notation index alone
  book.add(
      Page(kLeaf | kFirst | kLast, 0, 2).variable(wide("CITY"), 6, 0).variable(wide("GO"), 7, 0));
  open(book);
  EXPECT_EQ(search("cities"), 1);
  EXPECT_TRUE(session().search.index_search.ambiguous);
  EXPECT_EQ(hits(1), H({{6, 0}}));  // the entry after ＣＩＴＩＥＳ
}

// Keys ａ (the first keyword's five hits), ｂ (40 entries, two of them among
// the five) and ｃ (none among them); the blocks of some hits differ by more
// than 65535, one of them by exactly 65536.
HandBook intersection_book() {
  HandBook book;
  book.index(0x40, 2, 1);
  Page page(kLeaf | kFirst | kLast, 0, 5 + 40 + 3);
  const std::vector<Hit> a = {{10, 0}, {65546, 0}, {70000, 0}, {70000, 4}, {5, 5}};
  for (const Hit& h : a) page.variable(wide("a"), h.block, h.offset);
  for (int i = 0; i < 40; ++i) {
    Hit h{static_cast<uint32_t>(1000 + i), 0};
    if (i == 7) h = Hit{70000, 4};
    if (i == 30) h = Hit{10, 0};
    page.variable(wide("b"), h.block, h.offset);
  }
  for (uint32_t b : {11u, 12u, 13u}) page.variable(wide("c"), b, 0);
  book.add(page);
  return book;
}

TEST_F(IndexSearchTest, TwoKeywordsKeepTheHitsBothFind) {
  open(intersection_book());
  EXPECT_EQ(search("a b"), 2);
  EXPECT_EQ(printed, "ａ\t5 項目\nｂ\t40/5:2 項目\n");
  // The most recently matched first, then the unmatched ones still sorted.
  EXPECT_EQ(hits(5), H({{10, 0}, {70000, 4}, {5, 5}, {65546, 0}, {70000, 0}}));
  // The same with the other separators.
  EXPECT_EQ(search("a=b"), 2);
  EXPECT_EQ(search(sjis("ａ　ｂ")), 2);
}

TEST_F(IndexSearchTest, AnEmptyIntersectionEndsTheLine) {
  open(intersection_book());
  EXPECT_EQ(search("a c b"), 0);
  EXPECT_EQ(printed, "ａ\t5 項目\nｃ\t3/5:0 項目\n");
}

TEST_F(IndexSearchTest, AnAmbiguousFirstKeywordIsSaidSo) {
  open(intersection_book());
  // ａａ has no entry: its one hit is the next entry, the first ｂ.
  EXPECT_EQ(search("aa b"), 1);
  EXPECT_EQ(printed, "ａａ\t曖昧な検索です\nｂ\t40/1:1 項目\n");
  EXPECT_TRUE(session().search.index_search.ambiguous);
  EXPECT_EQ(hits(1), H({{1000, 0}}));
}

TEST_F(IndexSearchTest, IntersectionMatchesEachCandidateOnce) {
  open(intersection_book());
  ASSERT_EQ(search("a"), 5);
  int found = -1;
  // ａ again: all five are kept, each once.
  EXPECT_EQ(intersect_keyword(session().search, key_of("a").data(), 5, &found), 5);
  EXPECT_EQ(found, 5);
  // ｃ: none.
  EXPECT_EQ(intersect_keyword(session().search, key_of("c").data(), 5, &found), 0);
  EXPECT_EQ(found, 3);
}

// Keys ｐ (400 entries, blocks 100-499), ｑ (ten: nine of them among the
// last ｐ entries, past the first 300, listed 455-458 then 450-454, and
// block 900) and ｒ (350, blocks
// 499 down to 150, all among ｐ), on fixed pages (L = 2) of an alphabet index.
HandBook crowded_book() {
  std::vector<std::pair<Bytes, uint32_t>> entries;
  for (uint32_t b = 100; b < 500; ++b) entries.push_back({wide("p"), b});
  for (uint32_t b : {455, 456, 457, 458, 450, 451, 452, 453, 454})
    entries.push_back({wide("q"), b});
  entries.push_back({wide("q"), 900});
  for (uint32_t b = 499; b >= 150; --b) entries.push_back({wide("r"), b});
  const int per_page = (2048 - 4) / 8;
  const int pages = static_cast<int>((entries.size() + per_page - 1) / per_page);
  HandBook book;
  book.index(0x40, 2, static_cast<uint32_t>(pages));
  size_t made = 0;
  for (int p = 0; p < pages; ++p) {
    const size_t n = std::min<size_t>(per_page, entries.size() - made);
    Page page(static_cast<uint8_t>(kLeaf | (p == 0 ? kFirst : 0) | (p == pages - 1 ? kLast : 0)), 2,
              static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i, ++made) page.fixed(entries[made].first, entries[made].second, 0);
    book.add(page);
  }
  return book;
}

TEST_F(IndexSearchTest, KeywordsFindEveryEntryMatchingThemAllPastTheHitLimit) {
  open(crowded_book());
  const std::vector<Hit> in_q_order =
      H({{455, 0}, {456, 0}, {457, 0}, {458, 0}, {450, 0}, {451, 0}, {452, 0}, {453, 0}, {454, 0}});
  // Under the hit limit, the most recently matched first.
  const std::vector<Hit> last_matched_first =
      H({{458, 0}, {457, 0}, {456, 0}, {455, 0}, {454, 0}, {453, 0}, {452, 0}, {451, 0}, {450, 0}});
  const struct {
    const char* line;
    int count;
    const char* printed;
    std::vector<Hit> hits;
  } cases[] = {
      // ｐ fills the hit list; ｑ, with fewer matches, is searched first and
      // its order kept: the same hits as "q p".
      {"p q", 9, "ｑ\t10 項目\nｐ\t400/10:9 項目\n", in_q_order},
      {"q p", 9, "ｑ\t10 項目\nｐ\t400/10:9 項目\n", last_matched_first},
      // Three keywords: the fewest first, the others as typed.
      {"p r q", 9, "ｑ\t10 項目\nｐ\t400/10:9 項目\nｒ\t350/9:9 項目\n", in_q_order},
      // A keyword with no match leaves nothing, counted as typed.
      {"p s", 0, "ｐ\t300 項目\nｓ\t0/300:0 項目\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(search(c.line), c.count);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(hits(c.count), c.hits);
    EXPECT_FALSE(session().search.index_search.ambiguous);
  }
}

TEST_F(IndexSearchTest, KeywordsThatAllFillTheHitListAreIntersectedWhole) {
  open(crowded_book());
  // ｐ and ｒ share 350 entries: the first 300 of them in the order of ｒ,
  // which has fewer matches.
  EXPECT_EQ(search("p r"), 300);
  EXPECT_EQ(printed, "ｐ\t400 項目\nｒ\t350/400:350 項目\n");
  EXPECT_EQ(session().search.index_search.hit_list[0], (Hit{499, 0}));
  EXPECT_EQ(session().search.index_search.hit_list[299], (Hit{200, 0}));
  EXPECT_EQ(search("r p"), 300);
  EXPECT_EQ(printed, "ｒ\t350 項目\nｐ\t400/350:350 項目\n");
  EXPECT_EQ(session().search.index_search.hit_list[0], (Hit{499, 0}));
  EXPECT_EQ(session().search.index_search.hit_list[299], (Hit{200, 0}));
}

// Keys ａｎ (three entries), ｄｏｇ (two, one of them among ａｎ's), ｓｕｎ
// (two) and ｔｈｅ (310, one of them a ｓｕｎ entry), on variable pages.
HandBook article_book() {
  std::vector<std::pair<std::string, uint32_t>> entries = {
      {"an", 1}, {"an", 2}, {"an", 3}, {"dog", 2}, {"dog", 50}, {"sun", 5}, {"sun", 120}};
  for (uint32_t b = 100; b < 410; ++b) entries.push_back({"the", b});
  const size_t per_page = 100;
  const int pages = static_cast<int>((entries.size() + per_page - 1) / per_page);
  HandBook book;
  book.index(0x40, 2, static_cast<uint32_t>(pages));
  for (int p = 0; p < pages; ++p) {
    const size_t from = p * per_page, to = std::min(entries.size(), from + per_page);
    Page page(static_cast<uint8_t>(kLeaf | (p == 0 ? kFirst : 0) | (p == pages - 1 ? kLast : 0)), 0,
              static_cast<uint16_t>(to - from));
    for (size_t i = from; i < to; ++i) page.variable(wide(entries[i].first), entries[i].second, 0);
    book.add(page);
  }
  return book;
}

TEST_F(IndexSearchTest, ALeadingArticleThatFillsTheHitListIsLeftOut) {
  open(article_book());
  const struct {
    const char* line;
    const char* printed;
    std::vector<Hit> hits;
  } cases[] = {
      // The article fills the list: the words after it alone.
      {"the sun", "", H({{5, 0}, {120, 0}})},
      {"the sun dog", "ｓｕｎ\t2 項目\nｄｏｇ\t2/2:0 項目\n", {}},
      // Under the limit it is a keyword as any other.
      {"an dog", "ａｎ\t3 項目\nｄｏｇ\t2/3:1 項目\n", H({{2, 0}})},
      // Alone, it is searched.
      {"the", "", std::vector<Hit>(300, Hit{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const int n = search(c.line);
    EXPECT_EQ(printed, c.printed);
    ASSERT_EQ(n, static_cast<int>(c.hits.size()));
    if (n < 300) {
      EXPECT_EQ(hits(n), c.hits);
    }
  }
}

// --- keywords that are not quite keywords ----------------------------------

TEST_F(IndexSearchTest, OddKeywordsFindWhatTheyNameOrNothing) {
  HandBook book;
  const uint32_t words = book.next_block();
  book.index(0x80, words, 1);
  book.add(Page(kLeaf | kFirst | kLast, 0, 1).variable(wide("a"), 3, 0));
  const uint32_t heading = book.next_block();
  book.index(0x81, heading, 1);
  book.add(Page(kLeaf | kFirst | kLast, 0, 1).variable(wide("a"), 3, 2));
  const uint32_t kana = book.next_block();
  book.index(0x30, kana, 1);
  Bytes long_key(160, 0);
  for (int i = 0; i < 160; i += 2) long_key[i] = 0x23, long_key[i + 1] = 0x61;
  book.add(Page(kLeaf | kFirst | kLast, 0, 1).variable(jis({0x252B, 0x212B}), 3, 4));
  // The exact alphabet index: a key of 160 bytes.
  const uint32_t alphabet = book.next_block();
  book.index(0x40, alphabet, 1);
  book.add(Page(kLeaf | kFirst | kLast, 0, 1).variable(long_key, 3, 6));
  // The suffix notation index: 400 entries over two pages.
  const uint32_t suffix = book.next_block();
  book.index(0x71, suffix, 2);
  for (int p = 0; p < 2; ++p) {
    Page page(static_cast<uint8_t>(kLeaf | (p ? kLast : kFirst)), 4, 200);
    for (int i = 0; i < 200; ++i)
      page.fixed(jis({static_cast<uint16_t>(0x3021 + p * 200 + i)}), 9,
                 static_cast<uint16_t>(p * 200 + i));
    book.add(page);
  }
  open(book);
  struct Case {
    std::string typed;
    int hits;
    int index;  // -1: none chosen
  };
  const std::string a80(80, 'a'), a200(200, 'a');
  const Case cases[] = {
      {"   ", 0, -1},                         // an empty keyword: no index
      {sjis("＝＝"), 0, -1}, {"+", 0, 0x80},  // a marker alone is an empty exact key
      {sjis("＋"), 0, 0x80}, {"@", 0, 0x81},   {"+a", 1, 0x80},
      {"@a", 1, 0x81},       {"*", 300, 0x71},  // every key, cut at 300
      {sjis("ｶﾞ"), 1, 0x30},                    // half-width: カ and ゛
      {a80, 1, 0x40},        {a200, 1, 0x40},   // cut at 80 characters
      {"65536:a", 0, -1},    {"1:a", 0, -1},   {"1:", 0, -1},
  };
  for (const Case& c : cases) {
    const int n = search(c.typed);
    EXPECT_EQ(n, c.hits) << c.typed;
    if (c.index < 0)
      EXPECT_EQ(chosen_index(session().search), nullptr) << c.typed;
    else if (chosen_index(session().search))
      EXPECT_EQ(chosen_index(session().search)->type, c.index) << c.typed;
    else
      ADD_FAILURE() << c.typed << ": no index chosen";
    EXPECT_FALSE(session().search.index_search.ambiguous) << c.typed;
  }
}

// --- malformed pages -----------------------------------------------------

struct BadCase {
  const char* name;
  HandBook book;
  const char* typed;
  std::vector<Hit> hits;  // what the walk yields before it fails
  long max_reads;         // of the image, for the whole search
};

std::vector<BadCase> bad_cases() {
  std::vector<BadCase> cases;
  auto add = [&](const char* name, HandBook book, const char* typed, std::vector<Hit> hits,
                 long reads) {
    cases.push_back(BadCase{name, std::move(book), typed, std::move(hits), reads});
  };
  {
    // A leaf page without entries, then one with the key.
    HandBook b;
    b.index(0x40, 2, 2);
    b.add(Page(kLeaf | kFirst, 0, 0));
    b.add(Page(kLeaf | kLast, 0, 1).variable(wide("a"), 7, 7));
    add("no entries", std::move(b), "a", H({{7, 7}}), 3);
  }
  {
    // 65535 entries claimed, two written: the zero bytes after them read as
    // empty keys until an entry would end past the block.
    HandBook b;
    b.index(0x40, 2, 1);
    b.add(
        Page(kLeaf | kFirst | kLast, 0, 65535).variable(wide("a"), 7, 1).variable(wide("a"), 7, 2));
    add("65535 entries", std::move(b), "a", H({{7, 1}, {7, 2}}), 2);
  }
  {
    HandBook b;
    b.index(0x40, 2, 2);
    b.add(Page(kFirst | kLast, 0, 1).raw(wide("a")).be32(3));
    b.add(Page(kLeaf | kFirst | kLast, 4, 1).fixed(wide("a"), 7, 1));
    add("upper page with L = 0", std::move(b), "a", H({}), 2);
  }
  {
    HandBook b;
    b.index(0x40, 2, 2);
    b.add(Page(kFirst | kLast, 255, 9));  // 9 entries of 259 bytes: past the block
    add("upper entries past the block", std::move(b), "a", H({}), 2);
  }
  {
    // The third entry's key length runs past the block.
    HandBook b;
    b.index(0x40, 2, 1);
    Page p(kLeaf | kFirst | kLast, 0, 3);
    p.variable(wide("a"), 7, 1).variable(wide("a"), 7, 2);
    while (p.size() < 2040) p.u8(0);
    p.u8(200);
    b.add(p);
    add("k past the block", std::move(b), "a", H({{7, 1}, {7, 2}}), 2);
  }
  {
    // A fixed page whose entries run past the block.
    HandBook b;
    b.index(0x40, 2, 1);
    Page p(kLeaf | kFirst | kLast, 200, 11);
    for (int i = 0; i < 9; ++i) p.fixed(wide("a"), 7, static_cast<uint16_t>(i));
    b.add(p);
    add("fixed entries past the block", std::move(b), "a",
        H({{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}}), 2);
  }
  for (uint8_t kind : {0x40, 0x01, 0xFF}) {
    HandBook b;
    b.index(0x60, 2, 1);
    b.add(Page(kLeaf | kKinds | kFirst | kLast, 0, 3)
              .plain(wide("a"), 7, 1)
              .u8(kind)
              .u8(2)
              .raw(wide("a"))
              .pos(7, 2));
    add("kind byte other than 00h, 80h, C0h", std::move(b), "a", H({{7, 1}}), 2);
  }
  {
    // A grouped page whose last entry is a continuation, in the file's last
    // block.
    HandBook b;
    b.index(0x60, 2, 1);
    b.add(Page(kLeaf | kKinds | kFirst | kLast, 0, 3).plain(wide("a"), 7, 1).continuation());
    add("continuation in the last block", std::move(b), "a", H({{7, 1}}), 3);
  }
  {
    // Continuations from block to block to the end of the file: each pseudo
    // entry leaves the count as it was.
    HandBook b;
    b.index(0x60, 2, 0);  // no block count: the fixed cap applies
    b.add(Page(kLeaf | kKinds | kFirst | kLast, 0, 1).continuation());
    for (int i = 0; i < 20; ++i) b.add(Page(0, 0, 0).continuation());
    add("a chain of continuations", std::move(b), "a", H({}), 23);
  }
  {
    HandBook b;
    b.index(0x40, 2, 3);
    b.add(Page(kFirst | kLast, 4, 1).child(wide("z"), 0));
    add("child block 0", std::move(b), "a", H({}), 2);
  }
  {
    HandBook b;
    b.index(0x40, 2, 3);
    b.add(Page(kFirst | kLast, 4, 1).child(wide("z"), 999));
    add("child block past the file", std::move(b), "a", H({}), 3);
  }
  {
    // A child pointing to its own page: the descent stops at the index's
    // block count.
    HandBook b;
    b.index(0x40, 2, 3);
    b.add(Page(kFirst | kLast, 4, 1).child(wide("z"), 2));
    add("child block of its own page", std::move(b), "a", H({}), 2);
  }
  {
    // A child back to an earlier page, two levels.
    HandBook b;
    b.index(0x40, 2, 5);
    b.add(Page(kFirst | kLast, 4, 1).child(wide("z"), 3));
    b.add(Page(kFirst | kLast, 4, 1).child(wide("z"), 2));
    add("child block of an earlier page", std::move(b), "a", H({}), 3);
  }
  {
    // A level that never has flag 20h: the upper pages run on through the
    // file until the block count (or the file) ends.
    HandBook b;
    b.index(0x40, 2, 6);
    for (int i = 0; i < 30; ++i) b.add(Page(0, 4, 1).child(wide("a"), 2));
    add("upper level without its last page", std::move(b), "b", H({}), 7);
  }
  {
    // Leaf pages without flag 20h run on to the end of the file.
    HandBook b;
    b.index(0x40, 2, 0);
    for (int i = 0; i < 10; ++i)
      b.add(Page(kLeaf, 0, 1).variable(wide("a"), 7, static_cast<uint16_t>(i)));
    add("leaf level without its last page", std::move(b), "a",
        H({{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}, {7, 9}}), 12);
  }
  {
    // A leaf page that points on to an upper page: the walk stops there.
    HandBook b;
    b.index(0x40, 2, 2);
    b.add(Page(kLeaf | kFirst, 0, 1).variable(wide("a"), 7, 1));
    b.add(Page(kFirst | kLast, 4, 1).child(wide("a"), 2));
    add("a leaf followed by an upper page", std::move(b), "a", H({{7, 1}}), 3);
  }
  {
    // Group members with a key past the block, and a word-group header
    // whose second position would end past it.
    HandBook b;
    b.index(0x80, 2, 1);
    Page p(kLeaf | kKinds | kFirst | kLast, 0, 3);
    p.word_header(wide("a")).word_member(7, 1);
    while (p.size() < 2044) p.u8(0x80);
    b.add(p);
    add("word-group header past the block", std::move(b), "+a", H({{7, 1}}), 2);
  }
  return cases;
}

TEST_F(IndexSearchTest, MalformedPagesEndTheWalkAndKeepTheHitsSoFar) {
  for (BadCase& c : bad_cases()) {
    SetUp();
    open(c.book);
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const long before = reads();
    const unsigned char empty[2] = {0, 0};
    EXPECT_EQ(search_keyword(session().search, empty), 0) << c.name;  // an empty keyword: no hits
    unsigned char line[162];
    line_to_jis(line, c.typed);
    const int m = search_keyword(session().search, line);
    platform::end_capture();
    EXPECT_EQ(hits(m), c.hits) << c.name;
    EXPECT_LE(reads() - before, c.max_reads) << c.name;
    EXPECT_EQ(next_hit(session().search), -1) << c.name;  // a failed walk stays failed
    TearDown();
  }
}

TEST_F(IndexSearchTest, AReadFailureDuringTheWalkKeepsTheHitsSoFar) {
  HandBook b;
  b.index(0x40, 2, 3);
  b.add(Page(kLeaf | kFirst, 0, 2).variable(wide("a"), 7, 1).variable(wide("a"), 7, 2));
  b.add(Page(kLeaf, 0, 1).variable(wide("a"), 7, 3));
  b.add(Page(kLeaf | kLast, 0, 1).variable(wide("a"), 7, 4));
  open(b);
  platform::MemoryImageFaults faults;
  faults.failing_sectors = {2};  // block 3
  platform::set_memory_image_faults("mem:index", faults);
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  const SearchResult result = search_line(session().search, "a");
  write_count_lines(result);
  const int n = result.count;
  platform::end_capture();
  EXPECT_EQ(hits(n), H({{7, 1}, {7, 2}}));
  EXPECT_FALSE(session().search.index_search.ambiguous);
  EXPECT_EQ(captured.err, "dic: Dictionary Read Error\n");
  // The same walk without the fault finds all four.
  platform::set_memory_image_faults("mem:index", platform::MemoryImageFaults());
  sector_cache_reset_for_test(session().book);
  sector_cache_init(session().book);
  ASSERT_EQ(open_source(session().book, false, "mem:index"), 0);
  EXPECT_EQ(search("a"), 4);
}

}  // namespace
}  // namespace dic
