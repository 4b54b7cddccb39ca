#include "search/index_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/sector_source.h"
#include "search/key_prep.h"
#include "tests/index_pages.h"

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

class IndexSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    registry_reset_for_test();
    settings = Settings();
    free_multi_index_tables();
    index_table = IndexTableState();
    sector_cache_reset_for_test();
    disc_directory = DiscDirectory();
    block_stream = BlockStream();
    key_prep = KeyPrepState();
    index_search = IndexSearchState();
    sector_cache_init();
  }
  void TearDown() override {
    platform::end_capture();
    sector_cache_reset_for_test();
    platform::remove_memory_images();
  }

  // Opens the book as the current source and loads its index table.
  void open(const HandBook& book) {
    platform::add_memory_image("mem:index", book.image());
    ASSERT_EQ(open_source(false, "mem:index"), 0);
    ASSERT_EQ(load_index_table(), 0);
  }

  // Searches a typed line (Shift-JIS), keeping what it prints.
  int search(const std::string& line) {
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    const int n = search_line(line.c_str());
    platform::out_flush();
    platform::end_capture();
    printed = platform::sjis_to_utf8(captured.out);
    return n;
  }

  std::vector<Hit> hits(int n) const {
    return std::vector<Hit>(index_search.hit_list, index_search.hit_list + n);
  }

  long reads() const { return platform::memory_image_reads("mem:index"); }

  std::string printed;
};

std::vector<Hit> H(std::initializer_list<std::pair<uint32_t, uint16_t>> list) {
  std::vector<Hit> v;
  for (auto [b, o] : list) v.push_back(Hit{b, o});
  return v;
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
    key_prep.match_mode = c.mode;
    Bytes key = c.key;
    key.push_back(0);
    key.push_back(0);
    const int r = compare_key(key.data(), c.index_key.data(), static_cast<int>(c.index_key.size()));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "case " << (&c - cases);
  }
}

TEST(FindHit, BinarySearchOverBlocksFarApart) {
  index_search = IndexSearchState();
  const Hit sorted[] = {{1, 0},     {1, 9},          {70000, 0},
                        {70000, 5}, {0x01000000, 0}, {0xFFFFFFFF, 0xFFFF}};
  for (int i = 0; i < 6; ++i) index_search.hit_list[i] = sorted[i];
  for (int i = 0; i < 6; ++i) EXPECT_EQ(find_hit(sorted[i], 0, 5), i);
  EXPECT_EQ(find_hit(Hit{70000, 1}, 0, 5), -1);
  EXPECT_EQ(find_hit(Hit{4464, 0}, 0, 5), -1);  // 70000 - 65536
  EXPECT_EQ(find_hit(sorted[0], 1, 5), -1);
  EXPECT_EQ(find_hit(sorted[0], 0, -1), -1);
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
    EXPECT_EQ(index_search.ambiguous, c.ambiguous) << c.line;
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
  EXPECT_EQ(chosen_index()->type, 0x92);
  EXPECT_EQ(key_prep.match_mode, MatchMode::prefix);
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
  EXPECT_EQ(index_search.hit_list[299].block, 399u);
  EXPECT_FALSE(index_search.ambiguous);
}

// --- variable pages and their tails ----------------------------------------

TEST_F(IndexSearchTest, VariablePageTailsByTypeAndByPage) {
  struct Case {
    uint8_t type;
    int tail;  // as written on the page
    int entries;
  };
  // Types whose table length is 6 (30h, 80h) or 12 (91h), written with the
  // table's length or with the other; pages of one, two and many entries.
  const Case cases[] = {
      {0x30, 6, 1},   {0x30, 6, 2},  {0x30, 6, 40},  {0x80, 6, 1},  {0x80, 6, 3},
      {0x80, 12, 1},  {0x80, 12, 2}, {0x80, 12, 40}, {0x91, 12, 1}, {0x91, 12, 2},
      {0x91, 12, 40}, {0x91, 6, 2},  {0x91, 6, 40},
  };
  for (const Case& c : cases) {
    SetUp();
    HandBook book;
    book.index(c.type, 2, 1);
    Page page(kLeaf | kFirst | kLast, 0, static_cast<uint16_t>(c.entries));
    for (int i = 0; i < c.entries; ++i)
      page.variable(jis({0x2422, static_cast<uint16_t>(0x2422 + i)}), 7, static_cast<uint16_t>(i),
                    c.tail);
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
      ASSERT_EQ(search(plus + reinterpret_cast<char*>(typed)), 1)
          << "type " << int(c.type) << " tail " << c.tail << " entries " << c.entries << " i " << i;
      EXPECT_FALSE(index_search.ambiguous);
      EXPECT_EQ(hits(1), H({{7, static_cast<uint16_t>(i)}}));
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
    EXPECT_EQ(index_search.ambiguous, c.ambiguous) << c.typed;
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
  EXPECT_FALSE(index_search.ambiguous);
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
    EXPECT_EQ(index_search.ambiguous, c.ambiguous) << c.typed;
  }
}

}  // namespace
}  // namespace dic
