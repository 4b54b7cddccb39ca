/*
 * Checks walk_whole_index on a small in-memory book. The fixture registers the book as an image,
 * opens it through the shared session and loads its index table; each test then walks the only
 * index and compares the collected hits. One walk runs to the end, the other meets a sector that
 * cannot be read.
 */
#include "search/index_walk.h"

#include <gtest/gtest.h>

#include <vector>

#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/index_pages.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

using testing_support::HandBook;
using testing_support::kFirst;
using testing_support::kLast;
using testing_support::kLeaf;
using testing_support::Page;
using testing_support::wide;

// An alphabet index of four leaf pages (blocks 2 to 5) with keys a to e,
// then 320 of the key f: a walk of the whole index passes the hit list's
// 300.
HandBook four_leaves() {
  HandBook b;
  b.index(0x40, 2, 4);
  b.add(Page(kLeaf | kFirst, 0, 2).variable(wide("a"), 7, 1).variable(wide("b"), 7, 2));
  b.add(Page(kLeaf, 0, 2).variable(wide("c"), 7, 3).variable(wide("d"), 7, 4));
  // The last argument is the page's entry count: 201 is the key e plus f 0 to 199, and 120 is f
  // 200 to 319.
  Page third(kLeaf, 0, 201), last(kLeaf | kLast, 0, 120);
  third.variable(wide("e"), 8, 0);
  for (uint16_t i = 0; i < 320; ++i) (i < 200 ? third : last).variable(wide("f"), 9, i);
  b.add(third);
  b.add(last);
  return b;
}

// Opens a book under the name mem:walk in the global session, so TearDown must undo the capture,
// cache and image before the next test.
class IndexWalkTest : public testing::Test {
 protected:
  void TearDown() override {
    platform::end_capture();
    sector_cache_reset_for_test(session().book);
    platform::remove_memory_images();
  }
  void open(const HandBook& book) {
    sector_cache_init(session().book);
    platform::add_memory_image("mem:walk", book.image());
    ASSERT_EQ(open_source(session().book, false, "mem:walk"), 0);
    ASSERT_EQ(load_index_table(session().search), 0);
  }
  const IndexEntry& index() const { return session().search.index_table.entries[0]; }
};

TEST_F(IndexWalkTest, EveryKeyFromTheFirstToTheLastPastTheHitList) {
  open(four_leaves());
  // A search before leaves a key the walk must not keep.
  search_line(session().search, "c");
  std::vector<Hit> hits;
  EXPECT_TRUE(walk_whole_index(session().search, index(), hits));
  // 4 keys on the first two pages, 1 e and 320 f make 325.
  ASSERT_EQ(hits.size(), 325u);
  const std::vector<Hit> first = {{7, 1}, {7, 2}, {7, 3}, {7, 4}, {8, 0}, {9, 0}};
  EXPECT_EQ(std::vector<Hit>(hits.begin(), hits.begin() + 6), first);
  EXPECT_EQ(hits.back(), (Hit{9, 319}));
}

TEST_F(IndexWalkTest, ABrokenWalkSaysSoAndKeepsTheHitsBefore) {
  open(four_leaves());
  platform::MemoryImageFaults faults;
  // Sectors count from 0 and blocks from 1.
  faults.failing_sectors = {2};  // block 3
  platform::set_memory_image_faults("mem:walk", faults);
  // The hit already in the list shows that the walk appends and does not clear.
  std::vector<Hit> hits = {{1, 1}};
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  EXPECT_FALSE(walk_whole_index(session().search, index(), hits));
  platform::end_capture();
  EXPECT_EQ(hits, (std::vector<Hit>{{1, 1}, {7, 1}, {7, 2}}));
  EXPECT_EQ(captured.err, "dic: Dictionary Read Error\n");
}

}  // namespace
}  // namespace dic
