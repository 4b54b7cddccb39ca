/*
 * Checks the index table by building small books with the authoring writer, writing each to an
 * image file, opening it and calling load_index_table on the session's searcher; a few tests fill
 * the entry array directly instead. Results are read from the session's index_table state, which
 * each later call changes, so the order of calls within a test matters. Tables that the writer
 * would not produce are laid out byte by byte and put into a book as a raw block. Console output
 * is captured and compared in Shift-JIS. The last test feeds random images and checks only that
 * groups stay within the entry array.
 */
#include "search/index_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

using testing_support::concat;

using authoring::Book;
using authoring::IndexTableRow;
using authoring::MultiIndexGroupRows;
using Bytes = std::vector<uint8_t>;

std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }
std::string utf8(const char* sjis_text) { return platform::sjis_to_utf8(sjis_text); }

// The defaults give a row that is not all zero even for type 00h, since start and count are 1. A
// row of zeros ends the table, so tests that want one use IndexTableRow() itself.
IndexTableRow index_entry(uint8_t type, uint32_t start = 1, uint32_t count = 1, uint8_t s1 = 0,
                          uint8_t s2 = 0, uint8_t s3 = 0) {
  IndexTableRow e;
  e.type = type;
  e.style[0] = s1;
  e.style[1] = s2;
  e.style[2] = s3;
  e.start_block = start;
  e.block_count = count;
  return e;
}

// A multi-index table written by hand into one block: the 16-byte header
// with the group count, then the given bytes.
Bytes hand_table(uint16_t groups, const Bytes& rest) {
  // The count is stored high byte first, so 42 groups give bytes 0 and 42. The final resize both
  // pads a short table with zeros and cuts a long one at 2048 bytes.
  Bytes b(16, 0);
  b[0] = static_cast<uint8_t>(groups >> 8);
  b[1] = static_cast<uint8_t>(groups);
  std::copy(rest.begin(), rest.end(), std::back_inserter(b));
  b.resize(2048, 0);
  return b;
}

// A 32-byte group record: n entries and a name given as raw JIS bytes.
Bytes group_record(uint8_t n, const Bytes& name) {
  // Byte 0 holds the entry count and the name starts at byte 2. A name of 30 bytes fills the
  // record to byte 31, which leaves no room for an end code; shorter names are followed by zeros.
  Bytes r(32, 0);
  r[0] = n;
  for (size_t i = 0; i < name.size() && i < 30; ++i) r[2 + i] = name[i];
  return r;
}

// An entry as it lies on disc, 16 bytes with the start block high byte first in bytes 2 to 5. Such
// entries follow directly after the 32-byte record of their group.
Bytes entry_bytes(uint8_t type, uint32_t start) {
  Bytes e(16, 0);
  e[0] = type;
  e[2] = static_cast<uint8_t>(start >> 24);
  e[3] = static_cast<uint8_t>(start >> 16);
  e[4] = static_cast<uint8_t>(start >> 8);
  e[5] = static_cast<uint8_t>(start);
  e[9] = 1;
  return e;
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Fixture for tests on the global session. The sector cache must be set up for the session's book
// before any block is read, so SetUp does it, and fresh_state does it again after replacing the
// session.
class IndexTableTest : public testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  // Ends a capture that a test left running, because the capture points at a local CapturedOutput
  // that is gone by then.
  void TearDown() override { platform::end_capture(); }
  // Starts afresh within a test.
  void fresh_state() {
    renew_session();
    sector_cache_init(session().book);
  }
  // Writes the book as an image file, opens it and loads its index table.
  int open_book(Book& book) {
    // The serial number gives each book of a test its own file, so a later book does not overwrite
    // an earlier image. The checks here are EXPECT because a fatal ASSERT cannot be used in a
    // function that returns a value; callers assert on the returned load result.
    std::string path = dir_.file("book" + std::to_string(serial_++) + ".img");
    EXPECT_TRUE(authoring::write_file(path, book.build()));
    EXPECT_EQ(open_source(session().book, false, path.c_str()), 0);
    return load_index_table(session().search);
  }
  // Number of entries the writer puts in the index table of this book by
  // itself, before the added ones.
  static int generated_entries(Book book) {
    // Book is taken by value, so building the copy leaves the caller's book free for more entries.
    // The count is the first two bytes of the image, high byte first. For a book that already has
    // multi-index tables, it includes their FFh entries.
    Bytes b = book.build();
    return (b[0] << 8) | b[1];
  }
  // Standard output written by f.
  template <typename F>
  std::string out_of(F f) {
    // The flush has to come before end_capture, or buffered text would miss the capture. Error
    // text is added to err_ rather than returned, so a test can check it after several calls. An
    // ASSERT that fails inside f leaves only f, and the capture still ends.
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    f();
    platform::out_flush();
    platform::end_capture();
    err_ += captured.err;
    return captured.out;
  }

  testing_support::TestDir dir_;
  int serial_ = 0;
  // Collects over all out_of calls of a test until the test clears it.
  std::string err_;
};

TEST_F(IndexTableTest, LoadsEntriesWithinCountLimitAndFirstZeroEntry) {
  Book base;
  const int g = generated_entries(base);
  ASSERT_LE(g, 2) << "the cases below need room before the third entry";

  struct Case {
    const char* what;
    int16_t count;
    int zero_at;   // position of an all-zero entry, -1 for none
    int total;     // entries written in all
    int expected;  // entries loaded
  };
  // The count is an upper bound and the first zero entry an earlier stop: with count 5 and zeros
  // at position 2, positions 3 and 4 are not loaded although they are filled. A count of 200 is
  // held to 127, which is also what fits in the block (16 + 127 * 16 = 2048). 8005h is negative as
  // a 16-bit number and loads nothing.
  const Case cases[] = {
      {"count 200 over a full table", 200, -1, 127, 127},
      {"count 5, third entry zero", 5, 2, 5, 2},
      {"count below the entries", 3, -1, 6, 3},
      {"negative count", static_cast<int16_t>(0x8005), -1, 5, 0},
      {"count 0", 0, -1, 5, 0},
      {"count 1", 1, -1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_state();
    Book book;
    // Starts at g because the writer's own entries take the first positions, so that p is the
    // final position in the table and total counts them too.
    for (int p = g; p < c.total; ++p) {
      if (p == c.zero_at) {
        book.add_index_entry(IndexTableRow());
      } else {
        book.add_index_entry(index_entry(0x30, static_cast<uint32_t>(100 + p), 2));
      }
    }
    // Overrides the count that the writer would derive from the rows, so count and contents can
    // disagree.
    book.set_entry_count(c.count);
    ASSERT_EQ(open_book(book), 0);
    EXPECT_EQ(session().search.index_table.book_entries, c.expected);
    // There are no FFh entries here, so no group takes any room and the first free position equals
    // the number of book entries.
    EXPECT_EQ(session().search.index_table.next_free_entry, c.expected);
    EXPECT_EQ(session().search.index_table.range_first, 0);
    EXPECT_EQ(session().search.index_table.range_end, c.expected);
    EXPECT_EQ(session().search.index_table.tables, nullptr);
    if (c.expected == 0) {
      for (IndexEntry* slot : session().search.index_table.slots) EXPECT_EQ(slot, nullptr);
    }
  }
}

TEST_F(IndexTableTest, FirstEntryOfZeroBytesLeavesNoEntries) {
  Book book;
  book.add_index_entry(index_entry(0x30));
  book.add_index_entry(index_entry(0x01));
  // The image is changed after it is built because position 0 may belong to an entry that the
  // writer makes itself. The count in the header stays as it was, so only the zero bytes can stop
  // the loading.
  Bytes image = book.build();
  // Entry 0 (bytes 16-31 of block 1) becomes sixteen zero bytes.
  std::fill(image.begin() + 16, image.begin() + 32, 0);
  std::string path = dir_.file("zero.img");
  ASSERT_TRUE(authoring::write_file(path, image));
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  ASSERT_EQ(load_index_table(session().search), 0);
  EXPECT_EQ(session().search.index_table.book_entries, 0);
  EXPECT_EQ(session().search.index_table.next_free_entry, 0);
  for (IndexEntry* slot : session().search.index_table.slots) EXPECT_EQ(slot, nullptr);
}

TEST_F(IndexTableTest, EntryFieldsAndSlotsFollowTheTable) {
  Book book;
  const int g = generated_entries(book);
  // Every byte of the two numbers and of the style differs, so a swapped or shifted byte shows up
  // in the checks below.
  book.add_index_entry(index_entry(0x30, 0x01020304, 0x0A0B0C0D, 0x11, 0x22, 0x33));
  book.add_index_entry(index_entry(0x91, 7, 8));
  book.add_index_entry(index_entry(0x30, 9, 10, 0xC0, 0x30, 0x0C));
  ASSERT_EQ(open_book(book), 0);
  ASSERT_EQ(session().search.index_table.book_entries, g + 3);

  // The added entries come after the g that the writer makes, so they stand at g, g + 1 and g + 2.
  const IndexEntry& first = session().search.index_table.entries[g];
  EXPECT_EQ(first.type, 0x30);
  EXPECT_EQ(first.start_block, 0x01020304u);
  EXPECT_EQ(first.block_count, 0x0A0B0C0Du);
  EXPECT_EQ(first.style[0], 0x11);
  EXPECT_EQ(first.style[1], 0x22);
  EXPECT_EQ(first.style[2], 0x33);

  // The second entry of type 30h holds the slot.
  ASSERT_NE(slot_entry(session().search, 0x30), nullptr);
  EXPECT_EQ(slot_entry(session().search, 0x30), &session().search.index_table.entries[g + 2]);
  EXPECT_EQ(slot_entry(session().search, 0x30)->start_block, 9u);
  EXPECT_EQ(slot_entry(session().search, 0x91)->start_block, 7u);
  EXPECT_EQ(slot_entry(session().search, 0x40), nullptr);
  EXPECT_EQ(slot_entry(session().search, 0x01), nullptr);  // no menu entry
  EXPECT_EQ(slot_entry(session().search, 0x55), nullptr);  // no slot of that code
}

TEST_F(IndexTableTest, SlotMapFollowsTheRange) {
  const uint8_t types[] = {0x30, 0x40, 0x01, 0x30, 0x02, 0xA0};
  // Start blocks are position + 1, so a start block tells which position holds a slot. Type 30h is
  // at positions 0 and 3; over the full range the later one wins, giving 4.
  for (int p = 0; p < 6; ++p) {
    session().search.index_table.entries[p].type = types[p];
    session().search.index_table.entries[p].start_block = static_cast<uint32_t>(p + 1);
  }
  select_index_range(session().search, 0, 6);
  EXPECT_EQ(slot_entry(session().search, 0x30)->start_block, 4u);
  EXPECT_EQ(slot_entry(session().search, 0x01)->start_block, 3u);
  EXPECT_EQ(slot_entry(session().search, 0x02)->start_block, 5u);

  // The end is exclusive: only positions 1 and 2 count. Both entries of type 30h lie outside, so
  // its slot must be emptied, not left from the call before.
  select_index_range(session().search, 1, 3);
  EXPECT_EQ(session().search.index_table.range_first, 1);
  EXPECT_EQ(session().search.index_table.range_end, 3);
  EXPECT_EQ(slot_entry(session().search, 0x30), nullptr);
  EXPECT_EQ(slot_entry(session().search, 0x40)->start_block, 2u);
  EXPECT_EQ(slot_entry(session().search, 0x01)->start_block, 3u);
  EXPECT_EQ(slot_entry(session().search, 0xA0), nullptr);

  // An empty range is allowed and clears every slot.
  select_index_range(session().search, 3, 3);
  for (IndexEntry* slot : session().search.index_table.slots) EXPECT_EQ(slot, nullptr);
}

TEST_F(IndexTableTest, FailedReadKeepsThePreviousTable) {
  Book book;
  book.add_index_entry(index_entry(0x40, 5, 6));
  ASSERT_EQ(open_book(book), 0);
  const int16_t entries = session().search.index_table.book_entries;
  ASSERT_NE(slot_entry(session().search, 0x40), nullptr);

  // An empty image has no block 1.
  std::string empty = dir_.file("empty.img");
  ASSERT_TRUE(authoring::write_file(empty, {}));
  ASSERT_EQ(open_source(session().book, false, empty.c_str()), 0);
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  EXPECT_EQ(load_index_table(session().search), -1);
  platform::end_capture();
  EXPECT_EQ(captured.err, "dic: Dictionary Read Error\n");
  EXPECT_EQ(session().search.index_table.book_entries, entries);
  ASSERT_NE(slot_entry(session().search, 0x40), nullptr);
  EXPECT_EQ(slot_entry(session().search, 0x40)->start_block, 5u);
}

TEST_F(IndexTableTest, TypeNamesAndCategories) {
  struct Case {
    uint8_t code;
    const char* name;
  };
  // The last nine rows sample the categories by range: 11h and 22h share one, 31h and AFh another,
  // B2h and C5h a third, while D1h has its own and E1h and FEh fall into the last. A named code
  // such as B1h or FFh does not take the category text.
  const Case cases[] = {
      {0x00, "本文データ"},
      {0x01, "メニュー表示データ"},
      {0x02, "著作権表示データ"},
      {0x0A, "見出し条件，クロス検索用見出しデータ"},
      {0x0B, "数字検索用見出しデータ"},
      {0x20, "メニュー表示用データ２"},
      {0x23, "著作権表示データ３"},
      {0xD0, "図版データ"},
      {0xF0, "暗証データ"},
      {0x30, "かな検索用インデックス"},
      {0x71, "後方一致表記形検索用インデックス"},
      {0x81, "見出し条件・クロス検索用インデックス"},
      {0x92, "前方一致英字検索用インデックス"},
      {0xA0, "項目番号（数字）インデックス"},
      {0xB0, "ペ－ジ検索用インデックス"},
      {0xB1, "漢字総画数インデックス"},
      {0xFF, "複合インデックステ－ブル"},
      // Codes without a name of their own: code, blank, category.
      {0xB2, "b2 非階層化インデックス"},
      {0x11, "11 デ－タ"},
      {0xC5, "c5 非階層化インデックス"},
      {0x22, "22 デ－タ"},
      {0x31, "31 階層化インデックス"},
      {0xAF, "af 階層化インデックス"},
      {0xD1, "d1 図版デ－タ"},
      {0xE1, "e1 その他"},
      {0xFE, "fe その他"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexEntry e;
    e.type = c.code;
    // The name is compared as Shift-JIS bytes and then once more as UTF-8, which makes a mismatch
    // readable in the test output.
    EXPECT_EQ(std::string(index_type_name(session().search, &e)), sjis(c.name));
    EXPECT_EQ(utf8(index_type_name(session().search, &e)), c.name);
  }
  // The category's dash is the full-width hyphen-minus 817Ch.
  IndexEntry e;
  e.type = 0x11;
  EXPECT_EQ(std::string(index_type_name(session().search, &e)), "11 \x83\x66\x81\x7C\x83\x5E");
  // The fallback lives in one buffer that the next call overwrites.
  const char* first = index_type_name(session().search, &e);
  e.type = 0xC5;
  EXPECT_EQ(index_type_name(session().search, &e), first);
  EXPECT_EQ(utf8(first), "c5 非階層化インデックス");
}

TEST_F(IndexTableTest, SearchKindSummary) {
  struct Case {
    std::vector<uint8_t> types;
    const char* expected;
  };
  // Prefix, suffix and exact search of one kind join in a single line in that order, whatever the
  // order of the entries: 90h, 70h, 30h and the reverse would read alike. Kinds come in a fixed
  // order too, so 01h before 50h still prints the menu last. Types such as 00h, 02h and B1h print
  // nothing.
  const Case cases[] = {
      {{0x90, 0x70, 0x30}, "前方後方完全かな検索\n"},
      {{0x40}, "完全英字検索\n"},
      {{}, ""},
      {{0x00, 0x02, 0xFF, 0xB1}, ""},
      {{0x72}, "後方英字検索\n"},
      {{0x60, 0x91}, "前方完全表記検索\n"},
      {{0x01, 0x50}, "漢字検索\nメニュ－検索\n"},
      {{0x81, 0xA0, 0x80}, "単語検索\n見出し検索\n数字検索\n"},
      {{0x30, 0x40, 0x50, 0x60, 0x70, 0x71, 0x72, 0x80, 0x81, 0x90, 0x91, 0x92, 0xA0, 0x01, 0x02},
       "前方後方完全かな検索\n前方後方完全英字検索\n前方後方完全表記検索\n"
       "漢字検索\n単語検索\n見出し検索\n数字検索\nメニュ－検索\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The entries go straight into a blank table, so no book is needed and the slots come from
    // select_index_range alone.
    session().search.index_table = IndexTableState();
    for (size_t p = 0; p < c.types.size(); ++p)
      session().search.index_table.entries[p].type = c.types[p];
    select_index_range(session().search, 0, static_cast<int16_t>(c.types.size()));
    EXPECT_EQ(out_of([] { list_search_kinds(session().search); }), sjis(c.expected));
  }
}

TEST_F(IndexTableTest, StandardRangeWithoutMultiIndexTables) {
  Book book;
  book.add_index_entry(index_entry(0x30));
  ASSERT_EQ(open_book(book), 0);
  EXPECT_EQ(session().search.index_table.tables, nullptr);
  EXPECT_EQ(multi_index_group(session().search, 1), nullptr);

  // With the announcement on, the two refused choices must print nothing, so the one expected line
  // can come only from choice 0.
  session().settings.serach_index = true;
  std::string out = out_of([] {
    EXPECT_EQ(select_multi_index(session().search, 1), -1);
    EXPECT_EQ(select_multi_index(session().search, -1), -1);
    EXPECT_EQ(select_multi_index(session().search, 0), 0);
  });
  EXPECT_EQ(out, sjis("－－ 00:Standard Index －－\n"));
  session().settings.serach_index = false;
  EXPECT_EQ(out_of([] { EXPECT_EQ(select_multi_index(session().search, 0), 0); }), "");
  EXPECT_EQ(session().search.index_table.range_first, 0);
  EXPECT_EQ(session().search.index_table.range_end, session().search.index_table.book_entries);
}

TEST_F(IndexTableTest, MultiIndexGroupsNumberedFromTheLatestTable) {
  Book book;
  const int g = generated_entries(book);
  book.add_index_entry(index_entry(0x30, 2, 1));
  // Two tables of two groups and one group, with a different start block for each entry, so that
  // the start block alone identifies an entry later on.
  book.add_multi_index({{"人名", {index_entry(0x40, 11), index_entry(0x90, 12)}},
                        {"地名", {index_entry(0x70, 13)}}});
  book.add_multi_index({{"英和", {index_entry(0x40, 21)}}});
  ASSERT_EQ(open_book(book), 0);

  // The writer puts an FFh entry for each table into the book's table.
  const int book_entries = session().search.index_table.book_entries;
  EXPECT_GE(book_entries, g + 1 + 2);
  ASSERT_NE(session().search.index_table.tables, nullptr);
  ASSERT_NE(session().search.index_table.tables->next, nullptr);
  EXPECT_EQ(session().search.index_table.tables->next->next, nullptr);
  // The four group entries (2 + 1 + 1) follow the book's own in the same array.
  EXPECT_EQ(session().search.index_table.next_free_entry, book_entries + 4);

  // 1: the group of the table loaded last; then the other table's groups
  // from the last on disc.
  struct Expect {
    const char* name;
    int entries;
    uint32_t first_block;
  };
  // The table of 英和 is loaded last and so comes first in the numbering. Within the other table the
  // later group 地名 gets 2 and 人名 gets 3, the reverse of the order on disc.
  const Expect expect[] = {{"英和", 1, 21}, {"地名", 1, 13}, {"人名", 2, 11}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    MultiIndexGroup* group = multi_index_group(session().search, static_cast<int16_t>(n));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(utf8(group->name), expect[n - 1].name);
    EXPECT_EQ(group->end_entry - group->first_entry, expect[n - 1].entries);
    EXPECT_EQ(session().search.index_table.entries[group->first_entry].start_block,
              expect[n - 1].first_block);
  }
  EXPECT_EQ(multi_index_group(session().search, 4), nullptr);
  EXPECT_EQ(multi_index_group(session().search, 0), nullptr);

  // Groups take the entry array in load order after the book's entries.
  EXPECT_EQ(multi_index_group(session().search, 3)->first_entry, book_entries);
  EXPECT_EQ(multi_index_group(session().search, 2)->first_entry, book_entries + 2);
  EXPECT_EQ(multi_index_group(session().search, 1)->first_entry, book_entries + 3);

  // Selecting a group rebuilds the slot map from its entries alone.
  session().settings.serach_index = true;
  std::string out = out_of([] { EXPECT_EQ(select_multi_index(session().search, 1), 0); });
  EXPECT_EQ(out, sjis("－－ 01:英和 －－\n"));
  EXPECT_EQ(slot_entry(session().search, 0x40)->start_block, 21u);
  EXPECT_EQ(slot_entry(session().search, 0x30), nullptr);
  EXPECT_EQ(out_of([] { list_search_kinds(session().search); }), sjis("完全英字検索\n"));

  out = out_of([] { EXPECT_EQ(select_multi_index(session().search, 3), 0); });
  EXPECT_EQ(out, sjis("－－ 03:人名 －－\n"));
  EXPECT_EQ(slot_entry(session().search, 0x90)->start_block, 12u);
  // A refused number leaves group 3 selected, so slot 90h still leads to block 12.
  EXPECT_EQ(out_of([] { EXPECT_EQ(select_multi_index(session().search, 4), -1); }), "");
  EXPECT_EQ(slot_entry(session().search, 0x90)->start_block, 12u);  // unchanged

  out = out_of([] { EXPECT_EQ(select_multi_index(session().search, 0), 0); });
  EXPECT_EQ(out, sjis("－－ 00:Standard Index －－\n"));
  EXPECT_EQ(slot_entry(session().search, 0x30)->start_block, 2u);
  EXPECT_EQ(slot_entry(session().search, 0x40), nullptr);

  // The full listing shows the groups in load order, without numbers.
  std::string expected;
  // The names are asked for one at a time and copied into the string at once, because entries
  // without a name of their own share one buffer. Asking the function also keeps the test
  // independent of which entries the writer makes.
  for (int p = 0; p < book_entries; ++p)
    expected += concat(
        {"\t", index_type_name(session().search, &session().search.index_table.entries[p]), "\n"});
  expected += sjis(
      "人名\n\t英字検索用インデックス\n\t前方一致かな検索用インデックス\n"
      "地名\n\t後方一致かな検索用インデックス\n"
      "英和\n\t英字検索用インデックス\n");
  EXPECT_EQ(out_of([] { list_all_indexes(session().search); }), expected);
  EXPECT_TRUE(err_.empty()) << err_;

  // Loading the table again releases the lists and loads them afresh.
  ASSERT_EQ(load_index_table(session().search), 0);
  EXPECT_EQ(session().search.index_table.next_free_entry, book_entries + 4);
  EXPECT_EQ(utf8(multi_index_group(session().search, 1)->name), "英和");
  EXPECT_EQ(multi_index_group(session().search, 4), nullptr);
}

TEST_F(IndexTableTest, FullListingOfABookWithoutGroups) {
  Book book;
  const int g = generated_entries(book);
  book.add_index_entry(index_entry(0x90));
  // B2h has no name of its own, so the listing has to print the fallback text from the shared
  // buffer.
  book.add_index_entry(index_entry(0xB2));
  ASSERT_EQ(open_book(book), 0);
  ASSERT_EQ(session().search.index_table.book_entries, g + 2);
  std::string expected;
  for (int p = 0; p < g; ++p)
    expected += concat(
        {"\t", index_type_name(session().search, &session().search.index_table.entries[p]), "\n"});
  expected += sjis("\t前方一致かな検索用インデックス\n\tb2 非階層化インデックス\n");
  EXPECT_EQ(out_of([] { list_all_indexes(session().search); }), expected);
}

// A book whose last multi-index table is the given hand-made block, which
// is also the book's last block; with `good`, a well-formed table comes first.
class HandTableTest : public IndexTableTest {
 protected:
  int open_with_table(const Bytes& block, bool good = false) {
    Book book;
    // The good table is added first, so its FFh entry comes earlier and it is loaded before the
    // hand-made one. Its group 甲 is therefore number 2 when both load, and number 1 when the
    // second fails.
    if (good) book.add_multi_index({{"甲", {index_entry(0x92, 31)}}});
    book.add_index_entry(index_entry(0x30, 2, 1));
    // The block goes in before its FFh entry because the entry needs the block number that
    // add_blocks returns.
    uint32_t at = book.add_blocks(block);
    book.add_index_entry(index_entry(0xFF, at, 1));
    return open_book(book);
  }
};

TEST_F(HandTableTest, GroupNamesEndAtTheirLimitOrAtABadCode) {
  struct Case {
    const char* what;
    Bytes name;
    const char* expected;
  };
  // JIS of あ is 2422h.
  Bytes fifteen;
  // Fifteen codes of two bytes make 30 bytes, the whole name field.
  for (int i = 0; i < 15; ++i) append(fifteen, {0x24, 0x22});
  // A code outside 2121h to 7F7Fh ends the name and what follows is ignored: 2422h, 2120h, 2422h
  // gives one character, not two. A first code that is invalid gives an empty name, but the group
  // still counts.
  const Case cases[] = {
      {"15 characters, no end code", fifteen, "あああああああああああああああ"},
      {"code 0 ends it", {0x24, 0x22, 0x00, 0x00, 0x24, 0x22}, "あ"},
      {"code below 2121h", {0x24, 0x22, 0x21, 0x20, 0x24, 0x22}, "あ"},
      {"code above 7F7Fh", {0x24, 0x22, 0x24, 0x22, 0x80, 0x21, 0x24, 0x22}, "ああ"},
      {"first code invalid", {0x0A, 0x0A, 0x24, 0x22}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_state();
    // The entry stands at byte 48 of the block (16 + 32). Finding start block 9 there shows that a
    // name that ends early does not shift the reading of the entries.
    Bytes rest = group_record(1, c.name);
    append(rest, entry_bytes(0x40, 9));
    ASSERT_EQ(open_with_table(hand_table(1, rest)), 0);
    MultiIndexGroup* group = multi_index_group(session().search, 1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(utf8(group->name), c.expected);
    EXPECT_EQ(group->end_entry - group->first_entry, 1);
    EXPECT_EQ(session().search.index_table.entries[group->first_entry].start_block, 9u);
  }
}

TEST_F(HandTableTest, FailedTableIsLeftOutSilently) {
  // 63 records of groups without entries fill the block to byte 2032; a
  // 64th record is cut by the end of the book.
  Bytes empty_groups;
  for (int i = 0; i < 63; ++i) append(empty_groups, group_record(0, {0x24, 0x22}));
  // 41 groups of one entry (48 bytes each) reach byte 1984; a group of four
  // entries then has its third entry cut.
  Bytes cut_entry;
  // After these groups the next record takes bytes 1984 to 2015 and its two entries reach 2048
  // exactly, so the third would start beyond the book's last block.
  for (int i = 0; i < 41; ++i) {
    append(cut_entry, group_record(1, {0x24, 0x22}));
    append(cut_entry, entry_bytes(0x40, 9));
  }
  append(cut_entry, group_record(4, {0x24, 0x23}));
  for (int i = 0; i < 2; ++i) append(cut_entry, entry_bytes(0x30, 8));
  // The 125 entries would just fit in the block (16 + 32 + 125 * 16 = 2048), so it is the entry
  // array that lacks room: at least four places are already taken by the book's entries and the
  // good group.
  const Bytes too_many = group_record(125, {0x24, 0x22});

  struct Case {
    const char* what;
    Bytes block;
  };
  const Case cases[] = {
      {"group record cut short", hand_table(64, empty_groups)},
      {"entry cut short", hand_table(42, cut_entry)},
      {"group of too many entries", hand_table(1, too_many)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_state();
    // err_ still holds the text of the case before.
    err_.clear();
    std::string out = out_of([&] { ASSERT_EQ(open_with_table(c.block, true), 0); });
    EXPECT_EQ(out, "");
    // A case that runs past the book's end may report a read error, so both outcomes are accepted.
    EXPECT_TRUE(err_.empty() || err_ == "dic: Dictionary Read Error\n") << err_;
    // The good table stays; the broken one leaves no trace.
    ASSERT_NE(session().search.index_table.tables, nullptr);
    EXPECT_EQ(session().search.index_table.tables->next, nullptr);
    // Only the good group's single entry counts. In the second case, 41 whole groups come before
    // the cut one, and their places must be free again too.
    EXPECT_EQ(session().search.index_table.next_free_entry,
              session().search.index_table.book_entries + 1);
    ASSERT_NE(multi_index_group(session().search, 1), nullptr);
    EXPECT_EQ(utf8(multi_index_group(session().search, 1)->name), "甲");
    EXPECT_EQ(multi_index_group(session().search, 2), nullptr);
    EXPECT_EQ(select_multi_index(session().search, 2), -1);
  }
}

TEST_F(HandTableTest, DirectLoadFailureKeepsTheLists) {
  Bytes rest = group_record(1, {0x24, 0x22});
  append(rest, entry_bytes(0x40, 9));
  ASSERT_EQ(open_with_table(hand_table(1, rest), true), 0);
  // A copy of the last book entry, which is the FFh entry because open_with_table adds it last.
  const IndexEntry head =
      session().search.index_table.entries[session().search.index_table.book_entries - 1];
  ASSERT_EQ(head.type, 0xFF);
  const int16_t free_before = session().search.index_table.next_free_entry;
  MultiIndexTable* tables_before = session().search.index_table.tables;
  ASSERT_NE(tables_before, nullptr);
  EXPECT_EQ(multi_index_group(session().search, 3), nullptr);

  // The same table loads a second time and adds its group in front.
  ASSERT_EQ(load_multi_index_table(session().search, &head), 0);
  EXPECT_EQ(session().search.index_table.next_free_entry, free_before + 1);
  EXPECT_NE(multi_index_group(session().search, 3), nullptr);

  // A table past the end of the book fails and changes nothing.
  IndexEntry beyond = head;
  // The hand-made block is the last of the book, so the next block number has nothing behind it.
  beyond.start_block = head.start_block + 1;
  MultiIndexTable* tables_now = session().search.index_table.tables;
  std::string out =
      out_of([&] { EXPECT_EQ(load_multi_index_table(session().search, &beyond), -1); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(session().search.index_table.next_free_entry, free_before + 1);
  EXPECT_EQ(session().search.index_table.tables, tables_now);
}

TEST_F(IndexTableTest, GroupsMayFillTheArrayTo126Entries) {
  struct Case {
    int extra;  // entries beyond 126 in all
    bool loads;
  };
  // Groups may bring the array to 126 entries. With 127 the table is refused, although the array
  // itself has 127 places.
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.extra);
    fresh_state();
    Book probe;
    probe.add_multi_index({{"甲", {index_entry(0x40)}}});
    // The probe has one multi-index table like the real book, so both have the same number of book
    // entries; the size of the groups does not matter for it. One more is taken off below for the
    // entry of 甲.
    const int book_entries = generated_entries(probe);
    // Two groups; the second brings the array to 126 (+ extra) entries.
    const int second = 126 + c.extra - book_entries - 1;
    ASSERT_GT(second, 0);
    // The group record keeps its entry count in one byte.
    ASSERT_LE(second, 255);
    std::vector<IndexTableRow> many(static_cast<size_t>(second), index_entry(0x30));
    Book book;
    book.add_multi_index({{"甲", {index_entry(0x40)}}, {"乙", many}});
    std::string out = out_of([&] { ASSERT_EQ(open_book(book), 0); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(session().search.index_table.book_entries, book_entries);
    if (c.loads) {
      ASSERT_NE(session().search.index_table.tables, nullptr);
      EXPECT_EQ(session().search.index_table.next_free_entry, 126);
      EXPECT_EQ(utf8(multi_index_group(session().search, 1)->name), "乙");
      EXPECT_EQ(multi_index_group(session().search, 1)->end_entry, 126);
    } else {
      // The first group would have fitted, but a table is kept whole or not at all, so 甲 goes as
      // well and its place is free again.
      EXPECT_EQ(session().search.index_table.tables, nullptr);
      EXPECT_EQ(session().search.index_table.next_free_entry, book_entries);
    }
  }
}

// Random index tables and multi-index tables never lead outside the entry
// array: every group lies within it and the listings run to their end.
TEST_F(IndexTableTest, RandomTablesStayWithinTheEntryArray) {
  // The fixed seed makes each run produce the same images.
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    fresh_state();
    Bytes image(3 * 2048);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    // A count that leaves room for groups, and many entries of type FFh
    // pointing at blocks 1 to 4 (4 is past the end).
    image[0] = 0;
    // At most 39 book entries, which leaves at least 87 places below the limit of 126 for groups.
    image[1] = static_cast<uint8_t>(random() % 40);
    for (int k = 0; k < 127; ++k) {
      uint8_t* e = image.data() + 16 + 16 * k;
      if (random() % 3 == 0) {
        e[0] = 0xFF;
        e[2] = e[3] = e[4] = 0;
        // Start block 1 makes the loader read the index table itself as a multi-index table. The
        // image has three blocks, so blocks 2 and 3 are random data or the groups written below.
        e[5] = static_cast<uint8_t>(1 + random() % 4);
      }
    }
    // Now and then a few groups of one entry each, so that some tables load.
    for (int b = 1; b < 3; ++b) {
      if (random() % 2) {
        image[b * 2048] = 0;
        image[b * 2048 + 1] = static_cast<uint8_t>(random() % 8);
        for (int g = 0; g < 8; ++g)
          image[b * 2048 + 16 + 48 * g] = static_cast<uint8_t>(random() % 4 ? 1 : 200);
      }
    }
    std::string path = dir_.file("random" + std::to_string(round) + ".img");
    ASSERT_TRUE(authoring::write_file(path, image));
    ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
    // The listings are run only to see that they end; their random text is dropped. Loading must
    // return 0 even when multi-index tables fail.
    out_of([] {
      ASSERT_EQ(load_index_table(session().search), 0);
      list_all_indexes(session().search);
      list_search_kinds(session().search);
    });
    ASSERT_LE(session().search.index_table.next_free_entry, kMaxIndexEntries);
    // Ends at the first number without a group. An empty group is allowed, so first and end may be
    // equal.
    for (int16_t n = 1; MultiIndexGroup* g = multi_index_group(session().search, n); ++n) {
      ASSERT_LE(session().search.index_table.book_entries, g->first_entry);
      ASSERT_LE(g->first_entry, g->end_entry);
      ASSERT_LE(g->end_entry, session().search.index_table.next_free_entry);
      ASSERT_EQ(select_multi_index(session().search, n), 0);
    }
  }
}

}  // namespace
}  // namespace dic
