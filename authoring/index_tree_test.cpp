/*
 * Builds small books around hand-made index trees and compares the resulting blocks with expected
 * bytes, or reads them back through BookReader. Key folding, reversal and tail lengths are checked
 * first as plain functions; the page tests then pass an IndexTree through Book::add_index() and
 * build(), and look at the tree from its start block. Small pages are compared byte by byte, while
 * large trees are checked by their structure: levels, counts and block order. Blocks are numbered
 * from 1 and hold 2048 bytes, so block n starts at byte (n - 1) * 2048. The last test covers the
 * input that must throw.
 */
#include "authoring/index_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "tests/book_reader.h"

namespace authoring {
namespace {

using testing_support::BookReader;
using Bytes = std::vector<uint8_t>;

// A JIS string from codes.
Bytes jis(std::initializer_list<uint16_t> codes) {
  // Each code becomes two bytes, high byte first, as keys are stored: 0x2422 gives 24h 22h.
  Bytes out;
  for (uint16_t c : codes) {
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

// A page from its first bytes, the rest zero.
Bytes page(std::initializer_list<uint8_t> head) {
  // The zero fill matters to the comparison: a stray byte after the last entry of a block makes
  // the whole-block check fail.
  Bytes p(head);
  p.resize(2048, 0);
  return p;
}

// Block numbers start at 1, so n must be at least 1 and the book at least n * 2048 bytes long.
// Block 3 is bytes 4096 to 6143.
Bytes block(const Bytes& book, uint32_t n) {
  return Bytes(book.begin() + (n - 1) * 2048, book.begin() + n * 2048);
}

// A book of one entry at block 2 offset 0 and one index tree; returns the
// book and the tree's start block.
std::pair<Bytes, uint32_t> one_tree_book(const IndexTree& tree) {
  // With block 2 taken by the single entry, the tree starts at block 3, which the byte-level tests
  // below rely on. The start block is asked for only after build() has laid the book out.
  Book book;
  book.add_entry("a", Text().heading_line("あ"));
  const int handle = book.add_index(tree);
  Bytes bytes = book.build();
  return {bytes, book.index_start_block(handle)};
}

// The label stays empty, so the position given here is the target. Without a second position, a
// 12-byte tail repeats the first one.
IndexKey key(const Bytes& k, Position p, std::optional<Position> second = std::nullopt) {
  return IndexKey{k, "", p, second};
}

// A style field of 0 asks for the change and a nonzero field keeps the character, so each case
// sets just the fields it wants to keep. The steps affect each other: in ガッコー the long vowel
// becomes お, the vowel of the こ before it, and with the marks kept, カ・ー leaves ー alone because a
// mark now stands before it.
TEST(IndexTreeFold, FoldsByEveryStyleField) {
  struct Case {
    const char* what;
    Bytes key;
    uint8_t style[3];
    Bytes folded;
  } cases[] = {
      // ガッコー: katakana, small tsu, voiced, long vowel.
      {"all fields 0",
       jis({0x252C, 0x2543, 0x2533, 0x213C}),
       {0, 0, 0},
       jis({0x242B, 0x2444, 0x2433, 0x242A})},
      {"long vowel dropped",
       jis({0x252C, 0x2543, 0x2533, 0x213C}),
       {0x02, 0, 0},
       jis({0x242B, 0x2444, 0x2433})},
      {"every field set",
       jis({0x252C, 0x2543, 0x2533, 0x213C}),
       {0xFF, 0xFF, 0xFF},
       jis({0x252C, 0x2543, 0x2533, 0x213C})},
      // カ・ー: the dropped mark is not the kana before ー.
      {"mark dropped first", jis({0x252B, 0x2126, 0x213C}), {0, 0, 0}, jis({0x242B, 0x2422})},
      {"marks kept", jis({0x252B, 0x2126, 0x213C}), {0x0C, 0, 0}, jis({0x242B, 0x2126, 0x213C})},
      {"letters to upper case",
       jis({0x2361, 0x2341, 0x237A, 0x215D, 0x2362}),
       {0, 0, 0},
       jis({0x2341, 0x2341, 0x235A, 0x2342})},
      {"case kept", jis({0x2361}), {0x10, 0, 0}, jis({0x2361})},
      {"katakana kept", jis({0x2522, 0x213C}), {0x40, 0, 0}, jis({0x2522, 0x2522})},
      // ちゃぁ ぱ: small ya, small vowel, semi-voiced.
      {"small kana and semi-voiced",
       jis({0x2441, 0x2463, 0x2421, 0x2451}),
       {0, 0, 0},
       jis({0x2441, 0x2464, 0x2422, 0x244F})},
      {"small kana kept",
       jis({0x2443, 0x2463, 0x2421, 0x2451}),
       {0, 0xFC, 0xC0},
       jis({0x2443, 0x2463, 0x2421, 0x2451})},
      {"voiced kept, semi-voiced folded",
       jis({0x242C, 0x2451}),
       {0, 0x01, 0},
       jis({0x242C, 0x244F})},
      // ー after ん, after a kanji, at the start.
      {"long vowel after n", jis({0x2473, 0x213C}), {0, 0, 0}, jis({0x2473, 0x2473})},
      {"long vowel after kanji", jis({0x3441, 0x213C}), {0, 0, 0}, jis({0x3441, 0x213C})},
      {"long vowel first", jis({0x213C, 0x2422}), {0, 0, 0}, jis({0x213C, 0x2422})},
      {"long vowel after small kana kept",
       jis({0x2443, 0x213C}),
       {0, 0xC0, 0},
       jis({0x2443, 0x213C})},
      {"ヴ to hiragana", jis({0x2574}), {0, 0, 0}, jis({0x2474})},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_jis(c.key, c.style), c.folded) << c.what;
  // Keys stop at 160 bytes.
  const uint8_t zero[3] = {0, 0, 0};
  // 200 bytes are 100 two-byte characters; the cut at 160 leaves 80 whole ones.
  EXPECT_EQ(fold_jis(Bytes(200, 0x30), zero).size(), 160u);
}

// The order of the two steps shows in the result. Folding first would turn コーヒー into こおひい and
// reverse that to いひおこ; reversing first gives ーひいこ, where the second ー takes its vowel from ひ.
TEST(IndexTreeFold, SuffixIndexesReverseBeforeFolding) {
  const uint8_t zero[3] = {0, 0, 0};
  // コーヒー reversed is ーヒーコ: the first ー has no kana before it.
  const Bytes coffee = jis({0x2533, 0x213C, 0x2552, 0x213C});
  EXPECT_EQ(index_key(coffee, 0x70, zero), jis({0x213C, 0x2452, 0x2424, 0x2433}));
  EXPECT_EQ(index_key(coffee, 0x30, zero), jis({0x2433, 0x242A, 0x2452, 0x2424}));
  // Member keys keep the written form: type 71h reverses the characters but leaves katakana and ー
  // as they are, and type 91h, not a suffix index, returns the input unchanged.
  EXPECT_EQ(member_key(coffee, 0x71), jis({0x213C, 0x2552, 0x213C, 0x2533}));
  EXPECT_EQ(member_key(coffee, 0x91), coffee);
}

// Neither type nor form decides alone: 91h has 12-byte tails on variable pages but 6-byte ones on
// grouped pages, and 90h is the other way round.
TEST(IndexTreeTails, ByFormAndType) {
  struct Case {
    uint8_t type;
    PageForm form;
    unsigned tail;
  } cases[] = {
      {0x30, PageForm::variable, 6},  {0x90, PageForm::variable, 6},
      {0x91, PageForm::variable, 12}, {0x71, PageForm::variable, 12},
      {0x72, PageForm::variable, 12}, {0x92, PageForm::variable, 12},
      {0xA0, PageForm::variable, 12}, {0x80, PageForm::variable, 6},
      {0x70, PageForm::grouped, 12},  {0x90, PageForm::grouped, 12},
      {0x91, PageForm::grouped, 6},   {0x30, PageForm::grouped, 6},
      {0x91, PageForm::fixed, 6},     {0x80, PageForm::word_grouped, 12},
  };
  // The unary plus promotes the uint8_t to int, so a failure prints the type as a hexadecimal
  // number instead of a character.
  for (const Case& c : cases)
    EXPECT_EQ(default_tail_length(c.type, c.form), c.tail) << std::hex << +c.type;
}

// Single leaf pages in each form, against bytes written out by hand.
TEST(IndexTreePages, SmallLeafPagesByHand) {
  // The bytes of p3 run from 01 to 06, so a swapped byte order or a block and offset in the wrong
  // place shows up in the expected page.
  const Position p1{2, 0}, p2{3, 0x10}, p3{0x01020304, 0x0506};
  struct Case {
    const char* what;
    IndexTree tree;
    Bytes want;
  };
  // The zeros after the form are the key length and the tail length; a tail length of 0 leaves the
  // choice to form and type, here 6 bytes for type 30h.
  IndexTree variable{0x30,
                     {0, 0, 0},
                     PageForm::variable,
                     0,
                     0,
                     false,
                     {key(jis({0x2422, 0x2424}), p1), key(jis({0x2426}), p2)}};
  // p1 and p3 differ, so the tail must hold both positions in this order rather than the first one
  // twice.
  IndexTree variable12{0x91, {0, 0, 0}, PageForm::variable,          0,
                       0,    false,     {key(jis({0x3441}), p1, p3)}};
  // L is 4, so the two-byte key is padded with two 00h bytes, while the four-byte key fills its
  // field exactly.
  IndexTree fixed{0x40,
                  {0, 0, 0},
                  PageForm::fixed,
                  4,
                  0,
                  false,
                  {key(jis({0x2341}), p1), key(jis({0x2341, 0x2342}), p2)}};
  // Gives four entries: a plain key, a group header and two members. The members store their own
  // keys, がき and カキ, not the folded header key かき.
  IndexTree grouped{0x90, {0, 0, 0}, PageForm::grouped, 0, 0, false, {}};
  grouped.items.push_back(key(jis({0x242B}), p1));
  grouped.items.push_back(
      IndexGroup{jis({0x242B, 0x242D}),
                 std::nullopt,
                 {key(jis({0x242C, 0x242D}), p2), key(jis({0x252B, 0x252D}), p3)}});
  // The header is given p3 as its second position, which overrides the default of the first
  // member's. The members have empty keys because a word-grouped member stores just a position.
  IndexTree words{0x80, {0, 0, 0}, PageForm::word_grouped, 0, 0, false, {}};
  words.items.push_back(IndexGroup{jis({0x2341}), p3, {key({}, p1), key({}, p2)}});
  words.items.push_back(key(jis({0x2342}), p2));
  const Case cases[] = {
      {"variable, 6-byte tails", variable,
       page({0xE0, 0x00, 0x00, 0x02,  // leaf, first, last; L 0; 2 entries
             0x04, 0x24, 0x22, 0x24, 0x24, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,  // あい 2:0
             0x02, 0x24, 0x26, 0x00, 0x00, 0x00, 0x03, 0x00, 0x10})},           // う 3:10h
      {"variable, 12-byte tails", variable12,
       page({0xE0, 0x00, 0x00, 0x01, 0x02, 0x34, 0x41, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01,
             0x02, 0x03, 0x04, 0x05, 0x06})},
      {"fixed, keys padded with 00h", fixed,
       page({0xE0, 0x04, 0x00, 0x02,                                      //
             0x23, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,  // Ａ
             0x23, 0x41, 0x23, 0x42, 0x00, 0x00, 0x00, 0x03, 0x00, 0x10})},
      {"grouped, 12-byte tails for 90h", grouped,
       page({0xF0, 0x00, 0x00, 0x04,                                                     //
             0x00, 0x02, 0x24, 0x2B, 0,    0,    0,    2,    0, 0, 0, 0,    0, 2, 0, 0,  // plain か
             0x80, 0x04, 0x00, 0x00, 0x24, 0x2B, 0x24, 0x2D,  // header かき
             0xC0, 0x04, 0x24, 0x2C, 0x24, 0x2D, 0,    0,    0, 3, 0, 0x10, 0, 0, 0, 3,
             0,    0x10,  // がき
             0xC0, 0x04, 0x25, 0x2B, 0x25, 0x2D, 1,    2,    3, 4, 5, 6,    1, 2, 3, 4,
             5,    6})},  // カキ
      {
          "word-grouped", words, page({0xF0, 0x00, 0x00, 0x04,  //
                                       0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x23, 0x41, 1,
                                       2,    3,    4,    5,    6,  // header Ａ, second position
                                       0xC0, 0,    0,    0,    2,    0,    0,     // member 2:0
                                       0xC0, 0,    0,    0,    3,    0,    0x10,  // member 3:10h
                                       0x00, 0x02, 0x23, 0x42, 0,    0,    0,    3,    0,
                                       0x10, 0,    0,    0,    3,    0,    0x10})},  // plain Ｂ,
                                                                                     // 12-byte tail
  };
  for (const Case& c : cases) {
    const auto [book, start] = one_tree_book(c.tree);
    // Block 1 holds the index table and block 2 the entry, so a one-page tree starts at block 3
    // and ends the book there. No upper page is written above a single leaf.
    EXPECT_EQ(start, 3u) << c.what;
    EXPECT_EQ(book.size(), 3u * 2048) << c.what;
    EXPECT_EQ(block(book, start), c.want) << c.what;
    // The index table names the tree.
    const BookReader::Entry e = BookReader{book}.entry(0, 1);
    EXPECT_EQ(e.type, c.tree.type) << c.what;
    EXPECT_EQ(e.start, 3u) << c.what;
    EXPECT_EQ(e.count, 1u) << c.what;
  }
}

// Two leaf pages and the upper page above them, by hand: fixed pages of
// 255-byte keys hold seven entries.
TEST(IndexTreePages, UpperPageByHand) {
  // An entry takes 255 + 6 = 261 bytes and a block has 2044 after its header, so seven fit (1827
  // bytes) and an eighth would not (2088). Nine keys therefore give pages of seven and two.
  IndexTree tree{0x40, {0x11, 0x22, 0x33}, PageForm::fixed, 255, 0, false, {}};
  for (int i = 0; i < 9; ++i)
    tree.items.push_back(key(Bytes(254, static_cast<uint8_t>(0x30 + i)), Position{2, 0}));
  Book book;
  book.add_entry("a", Text().heading_line("あ"));
  const int handle = book.add_index(tree);
  const Bytes b = book.build();
  const uint32_t start = book.index_start_block(handle);
  ASSERT_EQ(start, 3u);
  // One upper page at block 3, then the two leaves at blocks 4 and 5.
  EXPECT_EQ(book.index_block_count(handle), 3u);
  // The flags 60h mark a page that is both first and last of its level but no leaf. Its L is 254,
  // the real length of the keys, although the leaves pad them to 255.
  Bytes up = page({0x60, 254, 0x00, 0x02});
  // Entry 1: the first leaf's last key (the seventh), block 4; entry 2: the ninth, block 5.
  std::fill(up.begin() + 4, up.begin() + 4 + 254, 0x36);
  // The child's block is four big-endian bytes after the 254-byte key, so a small number lands in
  // the last of them. An upper entry is 254 + 4 = 258 bytes, which is where the second one begins.
  up[4 + 254 + 3] = 4;
  std::fill(up.begin() + 4 + 258, up.begin() + 4 + 258 + 254, 0x38);
  up[4 + 258 + 254 + 3] = 5;
  EXPECT_EQ(block(b, 3), up);
  EXPECT_EQ(b[(4 - 1) * 2048], 0xC0);  // leaf, first of its level
  // The leaves keep the L that was asked for, 255, even though no key is that long.
  EXPECT_EQ(b[(4 - 1) * 2048 + 1], 255);
  EXPECT_EQ(b[(4 - 1) * 2048 + 3], 7);
  EXPECT_EQ(b[(5 - 1) * 2048], 0xA0);  // leaf, last of its level
  EXPECT_EQ(b[(5 - 1) * 2048 + 3], 2);
  const BookReader::Entry e = BookReader{b}.entry(0, 1);
  EXPECT_EQ(e.s1, 0x11);
  EXPECT_EQ(e.s2, 0x22);
  EXPECT_EQ(e.s3, 0x33);
}

// Large trees of each form: every level parses, routes by its children's last
// keys, and the leaves hold every key in order.
TEST(IndexTreePages, DeepTreesOfEveryForm) {
  // The tail here is the length the reader is told to expect. The tree itself asks for 0, so a
  // wrong default from the writer would make the pages parse wrongly.
  struct Case {
    const char* what;
    uint8_t type;
    PageForm form;
    bool continuation;
    unsigned tail;
  } cases[] = {
      {"variable", 0x30, PageForm::variable, false, 6},
      {"variable 12", 0x91, PageForm::variable, false, 12},
      {"fixed", 0x40, PageForm::fixed, false, 6},
      {"grouped", 0x90, PageForm::grouped, false, 12},
      {"grouped, continuations", 0x60, PageForm::grouped, true, 6},
      {"word-grouped", 0x80, PageForm::word_grouped, false, 12},
      {"word-grouped, continuations", 0x81, PageForm::word_grouped, true, 12},
  };
  for (const Case& c : cases) {
    // Fixed pages need L = 12 for the longest key made below, six characters of two bytes.
    IndexTree tree{c.type, {0, 0, 0},      c.form, c.form == PageForm::fixed ? 12u : 0u,
                   0,      c.continuation, {}};
    size_t leaf_entries = 0;
    const bool groups = c.form == PageForm::grouped || c.form == PageForm::word_grouped;
    // The first two characters count in base 94, the low byte of each running from 21h, which
    // makes the first four bytes unique and ascending. The characters added at the end therefore
    // cannot disturb the index order, and the items need no sorting.
    for (int i = 0; i < 6000; ++i) {
      // Keys of 2 to 6 characters, in order.
      Bytes k =
          jis({static_cast<uint16_t>(0x3021 + i / 94), static_cast<uint16_t>(0x3021 + i % 94)});
      for (int j = 0; j < i % 5; ++j) k.insert(k.end(), {0x24, 0x22});
      const Position p{static_cast<uint32_t>(2 + i), static_cast<uint16_t>(i % 2048)};
      if (groups && i % 7 == 0) {
        // Every seventh key a group; one of them longer than a block.
        IndexGroup g{k, std::nullopt, {}};
        // 700 is a multiple of 7, so it does become a group. Its 400 members need at least 400 * 7
        // = 2800 bytes in the word-grouped form and more in the grouped one, which is over a block
        // in each case.
        const int members = i == 700 ? 400 : 3;
        for (int m = 0; m < members; ++m)
          g.members.push_back(key(k, Position{p.block, static_cast<uint16_t>(m)}));
        // The header counts as a leaf entry of its own, next to the members.
        leaf_entries += 1 + g.members.size();
        tree.items.push_back(g);
      } else {
        tree.items.push_back(key(k, p));
        ++leaf_entries;
      }
    }
    const auto [book, start] = one_tree_book(tree);
    const BookReader::Tree t = BookReader{book}.tree(start, c.type, c.tail);
    EXPECT_TRUE(t.problems.empty())
        << c.what << ": " << (t.problems.empty() ? "" : t.problems.front());
    EXPECT_GE(t.levels.size(), 2u) << c.what;
    EXPECT_EQ(t.leaf_entries().size(), leaf_entries) << c.what;
    // Levels follow each other from the start block, the leaves last.
    uint32_t blocks = 0;
    // Pages must follow each other without gaps. A continued page moves the expected block on by
    // all the blocks it spans, not by one.
    for (const auto& level : t.levels)
      for (const auto& p : level) {
        EXPECT_EQ(p.block, start + blocks) << c.what;
        blocks += p.blocks;
      }
    // The tree is the last thing in the book. Block numbers start at 1, so the block after the
    // tree is the number of blocks plus one.
    EXPECT_EQ(start + blocks, book.size() / 2048 + 1) << c.what;
    // The index table counts blocks, not pages; the two differ when a page is continued.
    EXPECT_EQ(BookReader{book}.entry(0, 1).count, blocks) << c.what;
    if (c.continuation) {
      bool spans = false;
      for (const auto& p : t.levels.back()) spans = spans || p.blocks > 1;
      EXPECT_TRUE(spans) << c.what << ": the long group continues in the next block";
    }
  }
}

TEST(IndexTreePages, ContinuationByHand) {
  // A grouped page whose group does not fit: 00h 00h at the end of the first
  // block, the page going on at offset 4 of the next, one count for both.
  IndexTree tree{0x60, {0, 0, 0}, PageForm::grouped, 0, 0, true, {}};
  IndexGroup g{jis({0x3441}), std::nullopt, {}};
  // 200 bytes is more than member_key() would return, but the keys of an IndexTree are taken as
  // already prepared, up to 255 bytes.
  const Bytes member(200, 0x30);
  for (int i = 0; i < 10; ++i)
    g.members.push_back(key(member, Position{2, static_cast<uint16_t>(i)}));
  tree.items.push_back(g);
  const auto [book, start] = one_tree_book(tree);
  // Index table, entry and one leaf page of two blocks. Since it is still a single page, there is
  // no upper level and the tree starts with the leaf.
  ASSERT_EQ(book.size(), 4u * 2048);
  // Header 6 bytes, members 208 bytes: 9 fit in 2044 - 2 with the header.
  const size_t first = (start - 1) * 2048;
  EXPECT_EQ(book[first], 0xF0);
  // The header and all ten members are counted in the first block, although the tenth member lies
  // in the second.
  EXPECT_EQ(BookReader{book}.be16(first + 2), 11u);
  // The header and nine members take 6 + 9 * 208 = 1878 bytes. A tenth would make 2086, past the
  // 2044 available, so the pseudo-entry follows the ninth.
  const size_t end = first + 4 + 6 + 9 * 208;
  EXPECT_EQ(book[end], 0x00);
  EXPECT_EQ(book[end + 1], 0x00);
  EXPECT_EQ(book[first + 2048 + 4], 0xC0);
  // Skips the kind and length bytes, the 200-byte key and the 4-byte block number to reach the
  // offset, which tells the members apart.
  EXPECT_EQ(BookReader{book}.be16(first + 2048 + 4 + 2 + 200 + 4),
            9u);  // the tenth member's offset
  const BookReader::Page p = BookReader{book}.page(start, 0x60, 6);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.blocks, 2u);
  EXPECT_EQ(p.entries.size(), 11u);
}

// The entry count is a two-byte field, so 65535 is the highest value it can hold however many
// blocks the page spans.
TEST(IndexTreePages, AContinuedPageHoldsAtMost65535Entries) {
  // A word of 70000 entries: the continued page closes at 65535 entries and
  // the group goes on under the next page's header.
  IndexTree tree{0x80, {0, 0, 0}, PageForm::word_grouped, 0, 0, true, {}};
  IndexGroup g{jis({0x2341}), std::nullopt, {}};
  for (uint32_t i = 0; i < 70000; ++i)
    g.members.push_back(key({}, Position{2 + i / 2048, static_cast<uint16_t>(i % 2048)}));
  tree.items.push_back(g);
  tree.items.push_back(key(jis({0x2342}), Position{2, 0}));
  const auto [book, start] = one_tree_book(tree);
  const BookReader::Tree t = BookReader{book}.tree(start, 0x80, 12);
  ASSERT_TRUE(t.problems.empty()) << t.problems.front();
  ASSERT_EQ(t.levels.back().size(), 2u);
  EXPECT_EQ(t.levels.back()[0].count, 65535u);
  // The group has 70001 entries with its header, and the plain key adds one. 70002 - 65535 leaves
  // 4467 for the second page; the group header is not repeated there.
  EXPECT_EQ(t.levels.back()[1].count, 70001u - 65535u + 1);
  EXPECT_EQ(t.leaf_entries().size(), 70002u);
  // The lookup must go on from the first leaf page into the second to collect all the members of
  // the word.
  EXPECT_EQ(BookReader{book}.lookup(start, 0x80, 12, jis({0x2341})).size(), 70000u);
}

// A tree without items still has a page: one leaf, first and last of its level, with a count of 0.
TEST(IndexTreePages, EmptyIndexIsOneEmptyLeaf) {
  const auto [book, start] =
      one_tree_book(IndexTree{0x30, {0, 0, 0}, PageForm::variable, 0, 0, false, {}});
  EXPECT_EQ(block(book, start), page({0xE0, 0x00, 0x00, 0x00}));
}

TEST(IndexTreePages, LabelsAndMultiIndexGroupsNameTargets) {
  Book book;
  book.add_entry("a", Text().heading_line("あ"));
  book.add_entry("b", Text().heading_line("い"));
  IndexTree tree{0x30, {0, 0, 0}, PageForm::variable, 0, 0, false, {}};
  // The label names the target and the position is left at its default. The position of entry b is
  // filled in when the book is built, as the comparison with position_of() shows.
  tree.items.push_back(IndexKey{jis({0x2424}), "b", {}, std::nullopt});
  const int handle = book.add_index(tree);
  IndexTableRow in_group;
  in_group.type = 0x30;
  // The row refers to the tree by its handle, because the start block is not known before build().
  // The same tree is then named from the multi-index block too.
  in_group.tree = handle;
  book.add_multi_index({MultiIndexGroupRows{"かな", {in_group}}});
  const Bytes b = book.build();
  const BookReader r{b};
  const uint32_t start = book.index_start_block(handle);
  const BookReader::Page p = r.page(start, 0x30, 6);
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].first, book.position_of("b"));
  // The reader wants a byte offset, so the block number is converted first; the group's row is
  // read 32 bytes into that block.
  const BookReader::Entry e = r.entry((book.multi_index_blocks()[0] - 1) * 2048 + 32, 0);
  EXPECT_EQ(e.start, start);
  EXPECT_EQ(e.count, 1u);
}

// Each case breaks one rule and must throw BookError rather than write a page that cannot be read
// back.
TEST(IndexTreePages, Misuse) {
  auto build = [](IndexTree t) { return one_tree_book(t); };
  const Position p{2, 0};
  EXPECT_THROW(build(IndexTree{0x30, {0, 0, 0}, PageForm::variable, 0, 0, false, {key({}, p)}}),
               BookError);
  // The key length k is a single byte, so 255 is the longest key that can be stored.
  EXPECT_THROW(build(IndexTree{
                   0x30, {0, 0, 0}, PageForm::variable, 0, 0, false, {key(Bytes(256, 0x30), p)}}),
               BookError);
  // The key has four bytes, more than the L of 2.
  EXPECT_THROW(build(IndexTree{
                   0x30, {0, 0, 0}, PageForm::fixed, 2, 0, false, {key(jis({0x2422, 0x2424}), p)}}),
               BookError);
  EXPECT_THROW(build(IndexTree{0x30,
                               {0, 0, 0},
                               PageForm::variable,
                               0,
                               0,
                               false,
                               {IndexGroup{jis({0x2422}), std::nullopt, {}}}}),
               BookError);
  // Neither this tree nor the next two have items: the settings alone are refused. Continuation
  // belongs to the grouped forms, and a tail is 6 or 12 bytes.
  EXPECT_THROW(build(IndexTree{0x30, {0, 0, 0}, PageForm::variable, 0, 0, true, {}}), BookError);
  EXPECT_THROW(build(IndexTree{0x30, {0, 0, 0}, PageForm::variable, 0, 8, false, {}}), BookError);
  // Word-grouped plain entries are defined with 12-byte tails only, and a fixed entry has room for
  // a single position, so neither form takes the other length.
  EXPECT_THROW(build(IndexTree{0x80, {0, 0, 0}, PageForm::word_grouped, 0, 6, false, {}}),
               BookError);
  EXPECT_THROW(build(IndexTree{0x40, {0, 0, 0}, PageForm::fixed, 4, 12, false, {}}), BookError);
  // Uses the writer directly, since an IndexTree cannot express a member outside a group.
  IndexTreeWriter w(0x60, PageForm::grouped, 0, 0, false);
  EXPECT_THROW(w.add_member(jis({0x2422}), p, p), BookError);
  // The label matches no entry of the book, so there is no position to store.
  EXPECT_THROW(build(IndexTree{0x30,
                               {0, 0, 0},
                               PageForm::variable,
                               0,
                               0,
                               false,
                               {IndexKey{jis({0x2422}), "nobody", {}, std::nullopt}}}),
               BookError);
}

}  // namespace
}  // namespace authoring
