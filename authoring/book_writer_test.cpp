/*
 * Checks the book writer byte by byte, from single characters up to whole books. The first tests
 * convert characters and build short texts, comparing the exact bytes. The later ones fill a Book,
 * build it once and read the result back through BookReader, with expected offsets worked out by
 * hand from the layout. Labels tie the steps together: an entry's position is known once it is
 * added, but references to it are filled in only at build time. The last test compares a book
 * built in memory with the same book written to a file.
 */
#include "authoring/book_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/book_reader.h"

namespace authoring {
namespace {

using testing_support::BookReader;

// The two wave forms ～ and 〜 are different Unicode characters that must meet in one code, 2141h.
// Byte 7Fh has a code, unlike tab and newline, so it cannot be grouped with the characters that
// give 0.
TEST(BookWriterJis, WidensAndConvertsLikeTheProgram) {
  struct Case {
    const char* utf8;
    uint16_t jis;
  } cases[] = {
      {"あ", 0x2422},
      {"漢", 0x3441},
      {"A", 0x2341},
      {"z", 0x237A},
      {"0", 0x2330},
      {" ", 0x2121},
      {"'", 0x2147},
      {"`", 0x2147},
      {"\"", 0x2149},
      {"\\", 0x216F},
      {"~", 0x2131},
      {"-", 0x215D},
      {"@", 0x2177},
      {"*", 0x2176},
      {"ｱ", 0x2522},
      {"ｶ", 0x252B},
      {"ﾞ", 0x212B},
      {"ｰ", 0x213C},
      {"｡", 0x2123},
      {"ﾝ", 0x2573},
      {"～", 0x2141},
      {"〜", 0x2141},
      {"①", 0x2D21},
      {"Ａ", 0x2341},
      {"ー", 0x213C},
      {"【", 0x215A},
      {"】", 0x215B},
      {"\x7f", 0x2A23},
      {"¥", 0x216F},
      // No JIS X 0208 form, not one character, or not UTF-8.
      {"\t", 0},
      {"\n", 0},
      {"😀", 0},
      {"é", 0},
      {"ab", 0},
      {"\xE3\x81", 0},
      {"\xFF", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(jis_of(c.utf8), c.jis) << c.utf8;
}

TEST(BookWriterJis, StringsAndBytes) {
  EXPECT_EQ(jis_string("Ab1"), (std::vector<uint8_t>{0x23, 0x41, 0x23, 0x62, 0x23, 0x31}));
  // Half-width voiced kana stay two characters, as the program widens them.
  EXPECT_EQ(jis_string("ｶﾞ"), (std::vector<uint8_t>{0x25, 0x2B, 0x21, 0x2B}));
  // The stray byte FFh is one invalid character and é is one valid character of two bytes, so each
  // gives a single 222Eh: three characters, six bytes.
  EXPECT_EQ(jis_string("a\xFFé"), (std::vector<uint8_t>{0x23, 0x61, 0x22, 0x2E, 0x22, 0x2E}));
  // The five bytes sit on the edges of the accepted ranges: A0h and DFh are the ends of the
  // katakana range, while 1Fh, 80h and E0h lie just outside and give 0.
  EXPECT_EQ(jis_of_byte(0xA0), 0x2121);
  EXPECT_EQ(jis_of_byte(0xDF), 0x212C);
  EXPECT_EQ(jis_of_byte(0x1F), 0);
  EXPECT_EQ(jis_of_byte(0x80), 0);
  EXPECT_EQ(jis_of_byte(0xE0), 0);
}

// Each row compares the complete byte vector, so a surplus byte fails as well as a wrong one. In
// the narrow ASCII row the space belongs to the run, and 1F05h closes the run even though the text
// ends there. Numbers are filled with leading zeros: 1234567 in four bytes is 01 23 45 67.
TEST(BookWriterText, ControlCodesAndParameters) {
  struct Case {
    const char* what;
    Text text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"chars", Text().chars("あA"), {0x24, 0x22, 0x23, 0x41}},
      {"narrow ascii",
       Text().narrow_ascii("犬 a"),
       {0x38, 0x24, 0x1F, 0x04, 0x21, 0x21, 0x23, 0x61, 0x1F, 0x05}},
      {"word", Text().word(0x1F08), {0x1F, 0x08}},
      {"raw bytes", Text().bytes({0x1E, 0x12}), {0x1E, 0x12}},
      {"bcd", Text().bcd(1234567, 4), {0x01, 0x23, 0x45, 0x67}},
      {"gaiji", Text().gaiji(0xA121), {0xA1, 0x21}},
      {"line break", Text().line_break(), {0x1F, 0x0A}},
      {"heading", Text().begin_heading(), {0x1F, 0x41, 0x01, 0x00}},
      {"heading w", Text().begin_heading(0x0201), {0x1F, 0x41, 0x02, 0x01}},
      {"heading end", Text().end_heading(), {0x1F, 0x61}},
      {"narrow", Text().narrow(true).narrow(false), {0x1F, 0x04, 0x1F, 0x05}},
      {"indent", Text().indent(3), {0x1F, 0x09, 0x00, 0x03}},
      {"indent 1234", Text().indent(1234), {0x1F, 0x09, 0x12, 0x34}},
      {"reference", Text().begin_reference(), {0x1F, 0x42}},
      {"reference end",
       Text().end_reference(Position{12345678, 2047}),
       {0x1F, 0x62, 0x12, 0x34, 0x56, 0x78, 0x20, 0x47}},
      {"end", Text().end_of_text(), {0x1F, 0x03}},
      {"heading line",
       Text().heading_line("あ"),
       {0x1F, 0x41, 0x01, 0x00, 0x24, 0x22, 0x1F, 0x61, 0x1F, 0x0A}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.data(), c.bytes) << c.what;
}

// Each refused value is one past its limit: A120h is just below the first external character,
// 10000 needs five digits where two BCD bytes hold four, and block 100000000 needs nine where four
// bytes hold eight.
TEST(BookWriterText, RefusesValuesTheFieldsCannotHold) {
  EXPECT_THROW(Text().gaiji(0xA120), BookError);
  EXPECT_THROW(Text().indent(10000), BookError);
  EXPECT_THROW(Text().end_reference(Position{100000000, 0}), BookError);
  EXPECT_THROW(Text().bcd(100, 1), BookError);
  EXPECT_NO_THROW(Text().bcd(99, 1));
}

TEST(BookWriterText, AppendKeepsLabelsToResolve) {
  Text a, b;
  a.chars("あ");
  b.reference("x", "い");
  a.append(b);
  ASSERT_EQ(a.pending_labels().size(), 1u);
  // Within b the target begins at offset 6, after three words. Appending has to add the 2 bytes
  // already in a, giving 8, or build() would write the position over other text.
  EXPECT_EQ(a.pending_labels()[0].first, 8u);  // あ, 1F42, い, 1F62
  EXPECT_EQ(a.pending_labels()[0].second, "x");
}

// A book with every part: entries (one across a block boundary), menu,
// copyright, a multi-index table, extra entries and blocks.
TEST(BookWriterBook, LaysOutEveryPart) {
  Book book;
  Text first;
  // This refers to "cat" before that entry exists, which is allowed because labels are looked up
  // only at build(). The text is 36 bytes long: 12 for the heading line, 6 for dog, 14 for the
  // reference and 2 for each of the two line breaks.
  first.heading_line("いぬ").chars("dog").line_break().reference("cat", "ねこ").line_break();
  book.add_entry("dog", first);
  Text big;
  for (int i = 0; i < 1500; ++i) big.chars("あ");  // 3000 bytes
  book.add_entry("big", big);
  Text cat;
  cat.heading_line("ねこ").reference("dog", "いぬ").line_break();
  book.add_entry("cat", cat);
  book.add_entry("", Text().heading_line("無名"));

  Text menu;
  menu.reference("dog", "犬").line_break().reference("cat", "猫").line_break();
  book.set_menu(menu);
  book.set_copyright(Text().chars("(C) 2024"));
  // With tree left at -1 the block numbers are written as given, so they may name blocks that this
  // eight-block book does not have.
  MultiIndexGroupRows g1{"人名", {IndexTableRow{0x91, {0x11, 0x22, 0x33}, 40, 2}}};
  MultiIndexGroupRows g2{
      "１２３４５６７８９０１２３４５",
      {IndexTableRow{0x30, {0, 0, 0}, 50, 1}, IndexTableRow{0x40, {1, 2, 3}, 51, 3}}};
  book.add_multi_index({g1, g2});
  book.add_index_entry(IndexTableRow{0x90, {0x40, 0x50, 0x60}, 7, 9});

  // Positions are known as soon as the entries are added.
  EXPECT_EQ(book.position_of("dog"), (Position{2, 0}));
  const Position big_at = book.position_of("big");
  EXPECT_EQ(big_at.block, 2u);
  const size_t dog_size = first.size();
  EXPECT_EQ(big_at.offset, dog_size);
  // The big entry runs from offset 36 to 3036 of the body, so cat begins at 3036 - 2048 = 988 in
  // block 3.
  EXPECT_EQ(book.position_of("cat"), (Position{3, static_cast<uint16_t>(dog_size + 3000 - 2048)}));

  // Asked only after every earlier part is in place, since a part that grew later would move the
  // extra blocks.
  const uint32_t extra = book.next_free_block();
  std::vector<uint8_t> page(2100, 0x5A);
  EXPECT_EQ(book.add_blocks(page), extra);
  const std::vector<uint8_t> out = book.build();
  BookReader r{out};

  // Blocks: 1 table, 2-3 body, 4 menu, 5 copyright, 6 multi, 7-8 extra.
  ASSERT_EQ(out.size(), 8u * 2048);
  EXPECT_EQ(book.body_start_block(), 2u);
  EXPECT_EQ(book.menu_block(), 4u);
  EXPECT_EQ(book.copyright_block(), 5u);
  ASSERT_EQ(book.multi_index_blocks().size(), 1u);
  EXPECT_EQ(book.multi_index_blocks()[0], 6u);
  EXPECT_EQ(extra, 7u);

  // The index table.
  EXPECT_EQ(r.be16(0), 5u);
  struct Want {
    uint8_t type, s1, s2, s3;
    uint32_t start, count;
  } want[] = {{0x00, 0, 0, 0, 2, 2},
              {0x01, 0, 0, 0, 4, 1},
              {0x02, 0, 0, 0, 5, 1},
              {0xFF, 0, 0, 0, 6, 1},
              {0x90, 0x40, 0x50, 0x60, 7, 9}};
  for (int k = 0; k < 5; ++k) {
    const BookReader::Entry e = r.entry(0, k);
    EXPECT_EQ(e.type, want[k].type) << k;
    EXPECT_EQ(e.s1, want[k].s1) << k;
    EXPECT_EQ(e.s2, want[k].s2) << k;
    EXPECT_EQ(e.s3, want[k].s3) << k;
    EXPECT_EQ(e.start, want[k].start) << k;
    EXPECT_EQ(e.count, want[k].count) << k;
  }
  EXPECT_EQ(r.entry(0, 5).type, 0);  // the rest of the table is zero
  // Bytes 2-5 of the sixth entry are its start block, which must also be zero.
  EXPECT_EQ(r.be32(16 + 16 * 5 + 2), 0u);

  // The first entry: heading, いぬ, heading end, line break, dog, ...
  const std::vector<uint16_t> dog = r.words(BookReader::at(book.position_of("dog")), 9);
  EXPECT_EQ(dog, (std::vector<uint16_t>{0x1F41, 0x0100, 0x2424, 0x244C, 0x1F61, 0x1F0A, 0x2364,
                                        0x236F, 0x2367}));
  // Its reference (after ねこ) names the cat entry, in BCD.
  const size_t ref = BookReader::at(book.position_of("dog")) + 2 * 11 + 2 * 3;
  // Eleven words lead up to and include 1F42h, then come two characters and 1F62h, so the BCD
  // target starts 28 bytes into the entry.
  EXPECT_EQ(r.be16(ref - 2), 0x1F62u);
  EXPECT_EQ(r.bcd(ref, 4), book.position_of("cat").block);
  EXPECT_EQ(r.bcd(ref + 4, 2), book.position_of("cat").offset);
  // The cat entry begins right after the big one, inside block 3, and refers back.
  const size_t cat_at = BookReader::at(book.position_of("cat"));
  // The word just before cat is the last あ of the big entry, which shows that entries follow one
  // another with no padding.
  EXPECT_EQ(r.be16(cat_at - 2), 0x2422u);
  EXPECT_EQ(r.be16(cat_at), 0x1F41u);
  const size_t back = cat_at + 2 * 7 + 2 * 3;
  EXPECT_EQ(r.be16(back - 2), 0x1F62u);
  EXPECT_EQ(r.bcd(back, 4), 2u);
  EXPECT_EQ(r.bcd(back + 4, 2), 0u);

  // The menu refers to both entries; the copyright text starts its block.
  const size_t menu_at = (4 - 1) * 2048;
  // A reference of one character takes 12 bytes and the line break 2, so the second reference
  // starts at offset 14 of the menu.
  EXPECT_EQ(r.be16(menu_at), 0x1F42u);
  EXPECT_EQ(r.be16(menu_at + 4), 0x1F62u);
  EXPECT_EQ(r.bcd(menu_at + 6, 4), 2u);
  EXPECT_EQ(r.bcd(menu_at + 10, 2), 0u);
  EXPECT_EQ(r.be16(menu_at + 14), 0x1F42u);
  EXPECT_EQ(r.be16(menu_at + 18), 0x1F62u);
  EXPECT_EQ(r.bcd(menu_at + 20, 4), book.position_of("cat").block);
  EXPECT_EQ(r.bcd(menu_at + 24, 2), book.position_of("cat").offset);
  EXPECT_EQ(r.words((5 - 1) * 2048).size(), 8u);
  EXPECT_EQ(r.be16((5 - 1) * 2048), 0x214Au);  // （

  // The multi-index table: header, then each group's record and entries.
  const size_t m = (6 - 1) * 2048;
  EXPECT_EQ(r.be16(m), 2u);
  EXPECT_EQ(out[m + 16], 1);
  EXPECT_EQ(r.be16(m + 18), 0x3F4Du);  // 人
  EXPECT_EQ(r.be16(m + 20), 0x4C3Eu);  // 名
  EXPECT_EQ(r.be16(m + 22), 0u);
  // entry() skips the 16-byte header of an index table. A group's entries follow its 32-byte
  // record directly, so 16 is taken off the base to land on offset 48 of the table.
  const BookReader::Entry e1 = r.entry(m + 16 + 32 - 16, 0);
  EXPECT_EQ(e1.type, 0x91);
  EXPECT_EQ(e1.s1, 0x11);
  EXPECT_EQ(e1.s3, 0x33);
  EXPECT_EQ(e1.start, 40u);
  EXPECT_EQ(e1.count, 2u);
  const size_t g2_at = m + 16 + 32 + 16;
  EXPECT_EQ(out[g2_at], 2);
  EXPECT_EQ(r.be16(g2_at + 2), 0x2331u);
  EXPECT_EQ(r.be16(g2_at + 30), 0x2335u);  // the 15th character fills the record
  EXPECT_EQ(r.entry(g2_at + 32 - 16, 1).type, 0x40);
  EXPECT_EQ(r.entry(g2_at + 32 - 16, 1).count, 3u);

  // The extra blocks, padded with zeros.
  EXPECT_EQ(out[(7 - 1) * 2048], 0x5A);
  EXPECT_EQ(out[(7 - 1) * 2048 + 2099], 0x5A);
  EXPECT_EQ(out[(7 - 1) * 2048 + 2100], 0);
}

TEST(BookWriterBook, EmptyBookHasABodyBlock) {
  Book book;
  const std::vector<uint8_t> out = book.build();
  BookReader r{out};
  ASSERT_EQ(out.size(), 2u * 2048);
  EXPECT_EQ(r.be16(0), 1u);
  EXPECT_EQ(r.entry(0, 0).type, 0);
  EXPECT_EQ(r.entry(0, 0).start, 2u);
  EXPECT_EQ(r.entry(0, 0).count, 1u);
}

TEST(BookWriterBook, EntryCountOverride) {
  Book book;
  book.set_entry_count(-3);
  const std::vector<uint8_t> out = book.build();
  // The negative count is stored as 16-bit two's complement, FFFDh, in place of the real count of
  // 1.
  EXPECT_EQ(BookReader{out}.be16(0), 0xFFFDu);
}

TEST(BookWriterBook, IndexTableLimit) {
  // The body text's own entry counts towards the limit: 126 added entries make 127, and the last
  // one, at offset 2032, ends exactly at the block's end. One more is refused.
  for (int extra : {126, 127}) {
    Book book;
    for (int i = 0; i < extra; ++i) book.add_index_entry(IndexTableRow{0x30, {0, 0, 0}, 2, 1});
    if (extra == 126) {
      const std::vector<uint8_t> out = book.build();
      EXPECT_EQ(BookReader{out}.be16(0), 127u);
      EXPECT_EQ(out[16 + 16 * 126], 0x30);
    } else {
      EXPECT_THROW(book.build(), BookError);
    }
  }
}

TEST(BookWriterBook, Misuse) {
  {
    Book book;
    book.add_entry("a", Text().chars("あ"));
    EXPECT_THROW(book.add_entry("a", Text()), BookError);
    EXPECT_THROW(book.position_of("b"), BookError);
  }
  {
    Book book;
    // An unknown label is accepted here, because the entry could still be added later; only
    // build() can tell that it never was.
    book.add_entry("a", Text().reference("nowhere", "x"));
    EXPECT_THROW(book.build(), BookError);
  }
  {
    Book book;
    book.build();
    EXPECT_THROW(book.build(), BookError);
    EXPECT_THROW(book.add_entry("x", Text()), BookError);
  }
  {
    Book book;
    // Sixteen characters need 32 bytes and the name field holds 30. The call itself throws,
    // without waiting for build().
    EXPECT_THROW(
        book.add_multi_index({MultiIndexGroupRows{"１２３４５６７８９０１２３４５６", {}}}),
        BookError);
  }
  {
    // Blocks added before the body grew would move: refused.
    Book book;
    EXPECT_EQ(book.add_blocks(std::vector<uint8_t>(10, 1)), 3u);
    Text big;
    // These 2200 bytes push the body into a second block, so the extra block would move from the
    // returned 3 to 4.
    for (int i = 0; i < 1100; ++i) big.chars("あ");
    book.add_entry("big", big);
    EXPECT_THROW(book.build(), BookError);
  }
}

// A book written to a file, with or without its body text streamed, is the
// book that build() lays out in memory: references forward and back,
// every part, and index trees (whose leaves then pass through a temporary
// file).
TEST(BookWriterBook, FileAndStreamedBodyGiveTheSameBook) {
  // Every book gets the same calls in the same order, so any difference in the output comes from
  // the way it was written.
  auto fill = [](Book& book) {
    Text big;
    for (int i = 0; i < 1500; ++i) big.chars("あ");
    // When the body is streamed, this reference is added before the position of "c" is known, so
    // its target has to be filled in afterwards.
    book.add_entry("a", Text().heading_line("あ").reference("c", "→").line_break());
    book.add_entry("b", big);
    book.add_entry("c", Text().heading_line("う").reference("a", "←"));
    book.set_menu(Text().reference("b", "b"));
    book.set_copyright(Text().chars("©"));
    IndexTree tree{0x30, {0, 0, 0}, PageForm::variable, 0, 0, false, {}};
    // The second byte rises every 94 keys and the fourth runs from 21h to 7Eh, so the keys are
    // distinct and in ascending byte order. The last, i = 2999, ends in 24h 76h after 30h 40h.
    for (int i = 0; i < 3000; ++i)
      tree.items.push_back(IndexKey{
          {0x30, static_cast<uint8_t>(0x21 + i / 94), 0x24, static_cast<uint8_t>(0x21 + i % 94)},
          i % 2 ? "a" : "c",
          {},
          std::nullopt});
    book.add_index(tree);
    // The last 0 is the handle of the tree just added, so the zero start block and block count are
    // replaced by that tree's own.
    book.add_multi_index({MultiIndexGroupRows{"かな", {IndexTableRow{0x30, {0, 0, 0}, 0, 0, 0}}}});
  };
  Book memory;
  fill(memory);
  const std::vector<uint8_t> want = memory.build();
  ASSERT_GT(want.size(), 20u * 2048);
  for (const bool stream : {false, true}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Book book;
    // Streaming must be switched on before fill() adds the first entry.
    if (stream) book.stream_body_to(f);
    fill(book);
    book.build_to(f);
    // The file position serves as the size, so this relies on build_to() leaving the file at the
    // end of the book.
    std::vector<uint8_t> got(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), f), got.size());
    std::fclose(f);
    EXPECT_EQ(got, want) << (stream ? "streamed" : "to a file");
  }
  Book streamed;
  std::FILE* f = std::tmpfile();
  streamed.stream_body_to(f);
  // A streamed body is not kept in memory, so build() has no complete book to return and must
  // refuse; build_to() is the way to finish.
  EXPECT_THROW(streamed.build(), BookError);
  std::fclose(f);
}

}  // namespace
}  // namespace authoring
