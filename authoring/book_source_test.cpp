/*
 * Checks the path from book source text to the bytes of a finished book. Small sources go through
 * parse_book_source and then through add_source_to_book or make_book, and the result is compared
 * with bytes and offsets worked out by hand, often through BookReader. Refused sources are checked
 * by the return value -1 and the message, which carries the file name and line. Pictures and
 * sounds need load_source_media between parsing and building. Round trips through
 * write_book_source check that the written form makes the same book.
 */
#include "authoring/book_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/files.h"
#include "tests/book_reader.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

using testing_support::BookReader;

// Compiles a single markup line without the directive parser: the line has number 1, is no heading
// and has no line break unless asked for. Failure is reported with EXPECT, since an ASSERT macro
// returns without a value and cannot stand in a function that returns bytes. The caller therefore
// still gets whatever out holds.
std::vector<uint8_t> compile_line(const std::string& markup, bool ascii_narrow = false,
                                  bool line_break = false) {
  SourceText t;
  t.lines.push_back(SourceLine{1, false, markup, line_break});
  Text out;
  std::string error;
  EXPECT_EQ(compile_source_text(t, ascii_narrow, "", out, error), 0) << markup << ": " << error;
  return out.data();
}

// Pairs markup lines with their exact bytes, so both the control codes and the form of the
// arguments are pinned. Numbers of indent, ref and bcd become packed decimal digits with zeros on
// the left: {bcd:4:1234567} fills eight digits as 01 23 45 67, and offset 340 of a ref becomes 03
// 40. Arguments of gaiji, word, bytes and heading are hexadecimal, so {heading:201} gives 02 01.
TEST(BookSourceMarkup, EveryItem) {
  struct Case {
    const char* markup;
    bool ascii_narrow;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"あ", false, {0x24, 0x22}},
      {"a b", false, {0x23, 0x61, 0x21, 0x21, 0x23, 0x62}},
      {"{{", false, {0x21, 0x50}},  // { widened to ｛
      {"}", false, {0x21, 0x51}},
      {"{}", false, {}},
      {"{br}", false, {0x1F, 0x0A}},
      {"{end}", false, {0x1F, 0x03}},
      {"{heading}", false, {0x1F, 0x41, 0x01, 0x00}},
      {"{heading:201}", false, {0x1F, 0x41, 0x02, 0x01}},
      {"{/heading}", false, {0x1F, 0x61}},
      {"{narrow}{/narrow}", false, {0x1F, 0x04, 0x1F, 0x05}},
      {"{indent:3}", false, {0x1F, 0x09, 0x00, 0x03}},
      {"{gaiji:a121}", false, {0xA1, 0x21}},
      {"{word:1F09 3}", false, {0x1F, 0x09, 0x00, 0x03}},
      {"{bytes:1E 2}", false, {0x1E, 0x02}},
      {"{bcd:4:1234567}", false, {0x01, 0x23, 0x45, 0x67}},
      {"{ref:12:340|あ}",
       false,
       {0x1F, 0x42, 0x24, 0x22, 0x1F, 0x62, 0x00, 0x00, 0x00, 0x12, 0x03, 0x40}},
      {"{ref:7:8}x{/ref}",
       false,
       {0x1F, 0x42, 0x23, 0x78, 0x1F, 0x62, 0x00, 0x00, 0x00, 0x07, 0x00, 0x08}},
      // With @ascii narrow, ASCII runs go into half-width mode; others stay.
      {"犬 dog",
       true,
       {0x38, 0x24, 0x1F, 0x04, 0x21, 0x21, 0x23, 0x64, 0x23, 0x6F, 0x23, 0x67, 0x1F, 0x05}},
      {"{narrow}ab{/narrow}", true, {0x1F, 0x04, 0x23, 0x61, 0x23, 0x62, 0x1F, 0x05}},
      {"Ａ", true, {0x23, 0x41}},
  };
  // In the narrow cases the space before dog belongs to the ASCII run, so the switch 1F04 comes
  // before 2121. A full-width Ａ has the same code 2341 as the ASCII letter but gets no switch, and
  // text already inside {narrow} is not switched a second time.
  for (const Case& c : cases)
    EXPECT_EQ(compile_line(c.markup, c.ascii_narrow), c.bytes) << c.markup;
  // The line break is a property of the source line and not markup, so it is checked apart from
  // the table: 1F0A follows the text when the flag is set.
  EXPECT_EQ(compile_line("あ", false, true), (std::vector<uint8_t>{0x24, 0x22, 0x1F, 0x0A}));
}

// A small book with every kind of record.
const char kSource[] =
    "# a sample\n"
    "@ascii narrow\n"
    "\n"
    "@entry inu\n"
    "@heading いぬ【犬】\n"
    "dog; see {ref:neko|ねこ}\n"
    "{indent:2}{gaiji:A121}\\\n"
    "end\n"
    "\n"
    "\n"
    "@entry neko\n"
    "@heading ねこ【猫】\n"
    "cat\n"
    "\n"
    "@menu\n"
    "{ref:inu}犬{/ref}\n"
    "{ref:neko|猫}\n"
    "@copyright\n"
    "(C) 2024\n"
    "@multi\n"
    "@group 人名\n"
    "91 00 00 00 40 2\n"
    "@group 地名\n"
    "30 11 22 33 50 1\n"
    "40 00 00 00 51 3\n"
    "@index\n"
    "90 40 50 60 7 9\n"
    "@entry-count 5\n";

// Follows kSource from parsing to bytes. Block 1 holds the index table, the body starts at byte
// 2048, and row k of the table lies at 16 + 16 * k. A changed line in kSource shifts the offsets
// expected after it, so the two have to be edited together.
TEST(BookSource, BuildsEveryRecord) {
  SourceBook source;
  std::string error;
  ASSERT_EQ(parse_book_source(kSource, "s.txt", source, error), 0) << error;
  // Asserted and not just expected, because the lines below index into entries.
  ASSERT_EQ(source.entries.size(), 2u);
  EXPECT_EQ(source.entries[0].label, "inu");
  EXPECT_EQ(source.entries[0].lines.size(), 4u);  // the blank lines after `end' are dropped
  EXPECT_TRUE(source.entries[0].lines[0].heading);
  // The third line ends in a backslash in the source, which is how a line gives up its line break.
  EXPECT_FALSE(source.entries[0].lines[2].line_break);

  Book book;
  ASSERT_EQ(add_source_to_book(source, book, error), 0) << error;
  const std::vector<uint8_t> out = book.build();
  BookReader r{out};
  EXPECT_EQ(r.be16(0), 5u);
  EXPECT_EQ(out[16 + 16 * 4], 0x90);
  EXPECT_EQ(r.be32(16 + 16 * 4 + 2), 7u);
  EXPECT_EQ(out[16 + 16 * 3], 0xFF);

  // いぬ【犬】 as a heading, then the narrow run "dog; see " and the reference.
  const size_t inu = 2048;
  // Two control words and five characters take 4 + 10 = 14 bytes, so the closing 1F61 stands at
  // 14, followed by the line break and, at 18, the switch to narrow text.
  EXPECT_EQ(r.words_n(inu, 4), (std::vector<uint16_t>{0x1F41, 0x0100, 0x2424, 0x244C}));
  EXPECT_EQ(r.words_n(inu + 14, 3), (std::vector<uint16_t>{0x1F61, 0x1F0A, 0x1F04}));
  const size_t see_end = inu + 20 + 2 * 9;  // d o g ; space s e e space
  EXPECT_EQ(r.words_n(see_end, 4), (std::vector<uint16_t>{0x1F05, 0x1F42, 0x244D, 0x2433}));
  // 1F05, 1F42, two kana and 1F62 take 10 bytes, and the 6-byte target follows them.
  const size_t target = see_end + 10;
  EXPECT_EQ(r.be16(target - 2), 0x1F62u);
  // The entry neko is added after inu, so this reference points forward and its digits were filled
  // in during the build. They are compared with the position that the book recorded for the label.
  const Position neko = book.position_of("neko");
  EXPECT_EQ(r.bcd(target, 4), neko.block);
  EXPECT_EQ(r.bcd(target + 4, 2), neko.offset);
  // Line break, indent, gaiji without a line break, then `end' and its break.
  EXPECT_EQ(r.words_n(target + 6, 5),
            (std::vector<uint16_t>{0x1F0A, 0x1F09, 0x0002, 0xA121, 0x1F04}));
  // The next entry follows at once.
  EXPECT_EQ(r.words_n(2048 + neko.offset - 4, 4),
            (std::vector<uint16_t>{0x1F05, 0x1F0A, 0x1F41, 0x0100}));

  // The menu's references in both forms.
  const size_t menu = (book.menu_block() - 1) * 2048;
  // A reference takes 12 bytes here: opening word, one character, closing word and 6 bytes of
  // target. The line break is then at 12, and the offset digits of the second reference are at 12
  // + 8 + 4 = 24. The first points at block 2, offset 0, the very start of the body.
  EXPECT_EQ(r.words_n(menu, 3), (std::vector<uint16_t>{0x1F42, 0x3824, 0x1F62}));
  EXPECT_EQ(r.bcd(menu + 6, 4), 2u);
  EXPECT_EQ(r.bcd(menu + 10, 2), 0u);
  EXPECT_EQ(r.words_n(menu + 12, 4), (std::vector<uint16_t>{0x1F0A, 0x1F42, 0x472D, 0x1F62}));
  EXPECT_EQ(r.bcd(menu + 24, 2), neko.offset);
  const size_t copyright = (book.copyright_block() - 1) * 2048;
  EXPECT_EQ(r.words_n(copyright, 2), (std::vector<uint16_t>{0x1F04, 0x214A}));

  // The multi-index table: two groups, the second with two entries.
  const size_t m = (book.multi_index_blocks().at(0) - 1) * 2048;
  // After the 16-byte header a group takes a 32-byte record and 16 bytes for each entry. The first
  // record is at 16 with its entry at 48, the second at 64 with entries at 96 and 112. Within an
  // entry the start block is at 2, the block count at 6 and the style bytes at 11 to 13.
  EXPECT_EQ(r.be16(m), 2u);
  EXPECT_EQ(out[m + 16], 1);
  EXPECT_EQ(r.be32(m + 48 + 2), 40u);
  EXPECT_EQ(out[m + 64], 2);
  EXPECT_EQ(r.be16(m + 66), 0x434Fu);  // 地
  EXPECT_EQ(out[m + 96], 0x30);
  EXPECT_EQ(out[m + 96 + 11], 0x11);
  EXPECT_EQ(out[m + 96 + 13], 0x33);
  EXPECT_EQ(r.be32(m + 112 + 6), 3u);
}

// Pins how raw lines become markup. The byte order mark and carriage returns go, trailing blanks
// are trimmed and a line that starts with # is skipped. A blank line between text lines stays as
// an empty line, but one at the end is dropped. A leading {} keeps a following # as text, and a
// last line of {} keeps an empty line at the end.
TEST(BookSource, LinesCommentsAndLineEnds) {
  const char src[] =
      "\xEF\xBB\xBF@entry a\r\n"
      "x  \r\n"
      "# not text\n"
      "\n"
      "{}#y\n"
      "z \\\n"
      "w\\{}\n"
      "{}\n"
      "\n";
  SourceBook source;
  std::string error;
  ASSERT_EQ(parse_book_source(src, "f", source, error), 0) << error;
  const std::vector<SourceLine>& l = source.entries.at(0).lines;
  // Eight lines follow @entry; without the comment and the last blank line six are left.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].markup, "x");
  EXPECT_EQ(l[1].markup, "");
  EXPECT_EQ(l[2].markup, "{}#y");
  // The backslash is the last character of the raw line, so the space before it is not trimmed.
  EXPECT_EQ(l[3].markup, "z ");
  EXPECT_FALSE(l[3].line_break);
  // A backslash that is not the last character, here because {} follows it, is plain text.
  EXPECT_EQ(l[4].markup, "w\\{}");
  EXPECT_EQ(l[5].markup, "{}");
  // Numbers count the raw lines, comments and blanks included, so that messages point at the right
  // place: {}#y is the third line kept but has number 5.
  EXPECT_EQ(l[0].line, 2);
  EXPECT_EQ(l[2].line, 5);
}

TEST(BookSource, ErrorsNameFileAndLine) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"text\n", "f.txt:1: text outside a record"},
      {"@entry a\n@entry a\n", "f.txt:2: label `a' is used twice (first at line 1)"},
      {"@entry a b\n", "f.txt:1: `a b' is not a label"},
      {"@entry a\n\nsee {ref:b|x}\n", "f.txt:3: no entry has the label `b'"},
      {"@entry a\n{foo}\n", "f.txt:2: unknown markup {foo}"},
      {"@entry a\nx{br\n", "f.txt:2: `{' without `}'"},
      {"@entry a\n{ref:a|x{br}}\n", "f.txt:2: markup inside markup"},
      {"@entry a\n{ref:a}x\n\ny\n", "f.txt:2: {ref:a} is not closed with {/ref}"},
      {"@entry a\n{/ref}\n", "f.txt:2: {/ref} without {ref:LABEL}"},
      {"@entry a\n{ref:a}{ref:a|x}{/ref}\n",
       "f.txt:2: a reference inside the reference opened at line 2"},
      {"@entry a\n{gaiji:A120}\n", "f.txt:2: {gaiji:XXXX} takes a code from A121 to FFFF"},
      {"@entry a\n{indent:10000}\n", "f.txt:2: {indent:N} takes a number from 0 to 9999"},
      {"@entry a\n{bcd:1:100}\n", "f.txt:2: 100 does not fit in 1 BCD bytes"},
      {"@entry a\n{word:12345}\n", "f.txt:2: `12345' is not a word"},
      {"@entry a\n{br:1}\n", "f.txt:2: {br} takes no argument"},
      {"@entry a\n{ref:1:99999|x}\n", "f.txt:2: reference target `1:99999' is neither"},
      {"@entry a\né\n", "f.txt:2: `é' has no JIS X 0208 code"},
      {"@entry a\na\tb\n", "f.txt:2: a tab in text"},
      {"@entry a\n\xFF\n", "f.txt:2: invalid UTF-8"},
      {"@heading x\n", "f.txt:1: @heading outside"},
      {"@menu\n@copyright\n@menu\n", "f.txt:3: a second @menu (the first is at line 1)"},
      {"@menu x\n", "f.txt:1: @menu takes no argument"},
      {"@group g\n", "f.txt:1: @group outside a @multi table"},
      {"@multi\n30 00 00 00 1 1\n",
       "f.txt:2: index entries of a @multi table follow a @group line"},
      {"@multi\n@group １２３４５６７８９０１２３４５６\n",
       "f.txt:2: a group name has at most 15 characters"},
      {"@multi\n@group é\n", "f.txt:2: `é' in the group name has no JIS X 0208 code"},
      {"@index\n30 00 00 1 1\n",
       "f.txt:2: an index entry is: TYPE STYLE1 STYLE2 STYLE3 START COUNT"},
      {"@index\n30 00 00 G 1 1\n", "f.txt:2: `G' is not a byte"},
      {"@index\n30 00 00 00 x 1\n", "f.txt:2: the start block and the block count are decimal"},
      {"@entry-count 40000\n", "f.txt:1: @entry-count takes a number"},
      {"@entry a\n@ascii narrow\n", "f.txt:2: @ascii must come before the first record"},
      {"@ascii big\n", "f.txt:1: @ascii takes `narrow' or `wide'"},
      {"@frobnicate\n", "f.txt:1: unknown directive @frobnicate"},
      {"@entry a\n@key kana あ\n", "f.txt:2: no @tree before this line is named `kana'"},
      {"@tree k 30 00 00 00 variable\n@key k あ\n", "f.txt:2: @key outside an @entry record"},
      {"@tree k 30 00 00 00 variable\n@entry a\n@key k\n",
       "f.txt:3: @key takes a tree name and one or more"},
      {"@tree k 30 00 00 00 variable\n@entry a\n@key k é\n",
       "f.txt:3: `é' in a search word has no JIS"},
      {"@tree k 30 00 00 00 sorted\n", "f.txt:1: the page form is fixed, fixed:L"},
      {"@tree k 30 00 00 00 fixed:256\n", "f.txt:1: the page form is fixed, fixed:L"},
      {"@tree k 30 00 00 00 variable tail:7\n", "f.txt:1: unknown tree option `tail:7'"},
      {"@tree k 30 00 00 00 variable continuation\n",
       "f.txt:1: only grouped and word-grouped pages"},
      {"@tree k 80 00 00 00 word-grouped tail:6\n",
       "f.txt:1: word-grouped pages have 12-byte tails"},
      {"@tree k 30 00 00\n", "f.txt:1: a tree is: @tree NAME TYPE"},
      {"@tree k 40 00 00 00 fixed tail:12\n", "f.txt:1: fixed pages have 6-byte tails"},
      {"@tree k,l 40 00 00 00 fixed\n", "f.txt:1: `k,l' is not a tree name"},
      {"@tree k 30 00 00 00 variable\n@entry a\n@key k,m あ\n",
       "f.txt:3: no @tree before this line is named `m'"},
      {"@tree k 30 00 00 00 variable\n@tree k 90 00 00 00 variable\n",
       "f.txt:2: tree `k' is defined twice"},
      {"@index\n30 00 00 00 tree:k\n", "f.txt:2: no @tree before this line is named `k'"},
      {"@picture dog\n", "f.txt:1: @picture takes a name and a file"},
      {"@sound a:b x.wav\n", "f.txt:1: `a:b' is not a sound name"},
      {"@picture p a.bmp\n@picture p b.bmp\n", "f.txt:2: picture `p' is defined twice"},
      {"@entry a\n{picture:p}x{/picture}\n", "f.txt:2: no @picture is named `p'"},
      {"@sound p a.wav\n@entry a\n{picture:p}x{/picture}\n", "f.txt:3: no @picture is named `p'"},
      {"@picture p a.bmp\n@entry a\n{picture:p}x\n\ny\n",
       "f.txt:3: a picture is not closed with {/picture}"},
      {"@picture p a.bmp\n@entry a\n{picture:p}{picture:p}\n",
       "f.txt:3: a picture inside the picture opened at line 3"},
      {"@entry a\nx{/sound}\n", "f.txt:2: {/sound} without {sound:NAME}"},
      {"@picture p a.bmp\n@entry a\n{picture:p}x{/sound}\n",
       "f.txt:3: {/sound} without {sound:NAME}"},
  };
  for (const Case& c : cases) {
    // A fresh book and message for each case keep labels, trees and pictures of one case out of
    // the next.
    SourceBook source;
    std::string error;
    EXPECT_EQ(parse_book_source(c.source, "f.txt", source, error), -1) << c.source;
    // The real message is cut to the length of the expected text, so the table may give just its
    // beginning. A message that is too short compares unequal and does not throw, since substr
    // clamps the length.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.source;
  }
}

TEST(BookSource, IndexTableLimit) {
  std::string src = "@menu\n@copyright\n@index\n";
  for (int i = 0; i < 124; ++i) src += "30 00 00 00 2 1\n";
  SourceBook source;
  std::string error;
  EXPECT_EQ(parse_book_source(src, "f", source, error), 0) << error;
  src += "30 00 00 00 2 1\n";
  EXPECT_EQ(parse_book_source(src, "f", source, error), -1);
  EXPECT_EQ(error, "f:128: the index table holds at most 127 entries");
}

// Reads a source, writes it, reads that and writes it again. The first written text is not
// compared with the source; the second writing has to equal the first. The tricky source gathers
// what a writer must protect: text that begins with # or @, a literal brace, empty lines inside
// and at the end, a space before a joining backslash, and a backslash within the text.
TEST(BookSource, WritesBackWhatItReads) {
  const char tricky[] =
      "@entry x\n"
      "@heading  spaced\n"
      "{}#hash\n"
      "{}@at\n"
      "a{{b}\n"
      "\n"
      "tail \\\n"
      "back\\{}\n"
      "{}\n"
      "\n"
      "@entry\n"
      "@heading {}\\\n"
      "nameless\n";
  // The last entry of tricky has no label, and its heading is {} with a backslash: no text and no
  // line break.
  for (const char* src : {kSource, tricky}) {
    SourceBook first, second;
    std::string error;
    ASSERT_EQ(parse_book_source(src, "f", first, error), 0) << error;
    const std::string written = write_book_source(first);
    ASSERT_EQ(parse_book_source(written, "w", second, error), 0) << error << "\n" << written;
    EXPECT_EQ(write_book_source(second), written);
    std::vector<uint8_t> a, b;
    ASSERT_EQ(make_book(first, a, error), 0) << error;
    ASSERT_EQ(make_book(second, b, error), 0) << error;
    // If writing lost something, both written texts could still agree. The bytes built from the
    // first parse would then differ from those of the second.
    EXPECT_EQ(a, b) << written;
  }
}

// Pictures and sounds: their files read beside the source, the codes and
// areas they make (as the book writer's own tests check them), and what is
// wrong with a file said with the line that names it.
TEST(BookSource, PicturesAndSoundsFromFiles) {
  testing_support::TestDir dir;
  // A failed ASSERT in here leaves the lambda and not the test, so the checks below would go on
  // without that file.
  auto put = [&dir](const char* name, const std::string& bytes) {
    ASSERT_TRUE(write_file(dir.file(name), std::vector<uint8_t>(bytes.begin(), bytes.end())));
  };
  // Past their opening bytes both pictures are filler, so loading cannot depend on a picture that
  // decodes.
  const std::string bmp = "BM" + std::string(60, 'b');
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  // A stereo 8-bit WAVE at 22,050 samples a second, a "LIST" chunk before
  // its "fmt ".
  std::string fmt("fmt \x10\0\0\0\x01\0\x02\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x08\0", 24);
  // A chunk is a four-letter name, a little-endian size and the data, padded to an even length.
  // LIST has size 3 and a pad byte, 12 bytes in all, so a search that steps by the bare size would
  // miss the fmt chunk. The lengths are given because the literals hold zero bytes.
  std::string body = std::string("LIST\x03\0\0\0abc\0", 12) + fmt + "data\x02\0\0\0xy";
  // The size after RIFF is left at zero, so loading has to work without it.
  const std::string wave = "RIFF" + std::string("\0\0\0\0", 4) + "WAVE" + body;
  const std::string midi = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
  put("dog.bmp", bmp);
  put("dog.jpg", jpeg);
  put("bark.wav", wave);
  put("tune.mid", midi);
  put("text.txt", "not a picture");
  // The tune is named by the path from dir.file and the others by bare names, which covers both
  // ways. Bare names are looked up beside the source, which is why the loader gets source_path;
  // book.txt itself is not written.
  const std::string source =
      "@picture dog dog.bmp\n"
      "@picture photo dog.jpg\n"
      "@sound bark bark.wav\n"
      "@sound tune " +
      dir.file("tune.mid") +
      "\n"
      "@entry inu\n"
      "{picture:dog}犬{/picture}{picture:photo}{/picture}{sound:bark}{/sound}{sound:tune}{/"
      "sound}\n";
  SourceBook book;
  std::string error;
  const std::string source_path = dir.file("book.txt");
  ASSERT_EQ(parse_book_source(source, source_path, book, error), 0) << error;
  std::vector<uint8_t> out;
  // Parsing keeps the names of the files but does not read them, so a build before
  // load_source_media has to fail.
  EXPECT_EQ(make_book(book, out, error), -1);
  EXPECT_EQ(error, "the file of picture `dog' was not read");
  ASSERT_EQ(load_source_media(book, source_path, error), 0) << error;
  ASSERT_EQ(book.media.size(), 4u);
  EXPECT_EQ(book.media[0].format, 0x0009);
  EXPECT_EQ(book.media[1].format, 0x1209);
  EXPECT_EQ(book.media[2].type, 1);
  EXPECT_EQ(book.media[2].format, 0x1011);
  // The 12 bytes of RIFF, size and WAVE are left out, and what is stored begins with the first
  // chunk. The MIDI file is kept whole.
  EXPECT_EQ(std::string(book.media[2].bytes.begin(), book.media[2].bytes.end()), body);
  EXPECT_EQ(book.media[3].type, 2);
  EXPECT_EQ(std::string(book.media[3].bytes.begin(), book.media[3].bytes.end()), midi);
  ASSERT_EQ(make_book(book, out, error), 0) << error;
  // The same book as the writer makes it from the same parts.
  Book direct;
  // Pictures and sounds are added in the order of the source lines, since that order decides their
  // positions and so the bytes.
  direct.add_picture("dog", std::vector<uint8_t>(bmp.begin(), bmp.end()));
  direct.add_picture("photo", std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  direct.add_sound("bark", std::vector<uint8_t>(body.begin(), body.end()));
  direct.add_sound("tune", std::vector<uint8_t>(midi.begin(), midi.end()));
  Text text;
  text.begin_picture(0x0009, "dog").chars("犬").end_picture();
  text.begin_picture(0x1209, "photo").end_picture();
  text.begin_sound(1, 0x1011, "bark").end_sound();
  // The line_break() stands for the end of the source line.
  text.begin_sound(2, 0x0000, "tune").end_sound().line_break();
  direct.add_entry("inu", text);
  EXPECT_EQ(out, direct.build());
  // Written back, the lines name the same files.
  const std::string written = write_book_source(book);
  EXPECT_NE(written.find("@picture dog dog.bmp\n"), std::string::npos) << written;
  EXPECT_NE(written.find("@sound tune " + dir.file("tune.mid") + "\n"), std::string::npos);

  struct Case {
    const char* line;
    std::string error;
  } cases[] = {
      {"@picture p missing.bmp", "missing.bmp: cannot be read"},
      {"@picture p text.txt", "text.txt: neither a BMP nor a JPEG file"},
      {"@sound s dog.bmp", "dog.bmp: neither a WAVE nor a MIDI file"},
      {"@sound s cut.wav", "cut.wav: a WAVE file whose fmt chunk is cut short"},
      {"@sound s nofmt.wav", "nofmt.wav: a WAVE file without a fmt chunk"},
  };
  // The cut keeps the 12-byte RIFF header, the 12-byte LIST chunk and 20 of the 24 bytes of the
  // fmt chunk, whose data thus stops 4 bytes early.
  put("cut.wav", wave.substr(0, 12 + 12 + 20));
  put("nofmt.wav",
      "RIFF" + std::string("\0\0\0\0", 4) + "WAVE" + std::string("LIST\x03\0\0\0abc\0", 12));
  for (const Case& c : cases) {
    SourceBook one;
    ASSERT_EQ(parse_book_source(std::string("\n") + c.line + "\n", source_path, one, error), 0);
    EXPECT_EQ(load_source_media(one, source_path, error), -1) << c.line;
    EXPECT_EQ(error, source_path + ":2: " + dir.path() + "/" + c.error);
  }
}

// Search words and trees: each tree's pages parsed by the independent
// reader, keys against JIS bytes written out by hand.
const char kSearchSource[] =
    "@tree kana 30 00 01 40 variable\n"
    "@tree prefix 90 00 01 40 variable\n"
    "@tree suffix 70 01 01 40 grouped\n"
    "@tree words 80 00 00 00 word-grouped\n"
    "@tree alpha 40 00 00 00 fixed:8\n"
    "@multi\n"
    "@group 英字\n"
    "40 00 00 00 tree:alpha\n"
    "\n"
    "@entry inu\n"
    "@key kana いぬ イヌ\n"
    "@key suffix イヌ いぬ\n"
    "@key words dog\n"
    "@key alpha Dog\n"
    "@heading いぬ【犬】\n"
    "dog\n"
    "\n"
    "@entry koohii\n"
    "@key kana,prefix コーヒー\n"
    "@key words coffee dog\n"
    "@heading コーヒー\n"
    "coffee\n";

TEST(BookSource, SearchWordsMakeTrees) {
  SourceBook source;
  std::string error;
  ASSERT_EQ(parse_book_source(kSearchSource, "s", source, error), 0) << error;
  ASSERT_EQ(source.trees.size(), 5u);
  // A key is kept for each pair of tree and word: two for kana, two for suffix, one for words and
  // one for alpha.
  EXPECT_EQ(source.entries[0].keys.size(), 6u);
  std::vector<uint8_t> b;
  ASSERT_EQ(make_book(source, b, error), 0) << error;
  const BookReader r{b};
  // Index table: body, multi-index table, then the trees in order.
  const Position inu{2, 0};
  // The text of inu takes 13 two-byte words and entries follow without a gap, so koohii starts at
  // offset 26.
  const Position koohii{
      2, static_cast<uint16_t>(2 * 13)};  // 1F41 0100 いぬ【犬】 1F61 1F0A ｄｏｇ 1F0A
  using Keys = std::vector<std::vector<uint8_t>>;
  // Finds tree k through its index row, checks the type and that the reader met no problems, and
  // returns the leaf keys in page order. First positions are appended to the vector when one is
  // given, so it has to be cleared before it is used again.
  auto keys_of = [&r](int k, uint8_t type, unsigned tail, std::vector<Position>* positions) {
    const BookReader::Entry e = r.entry(0, k);
    EXPECT_EQ(e.type, type);
    const BookReader::Tree t = r.tree(e.start, type, tail);
    EXPECT_TRUE(t.problems.empty());
    Keys keys;
    for (const BookReader::PageEntry& p : t.leaf_entries()) {
      keys.push_back(p.key);
      if (positions) positions->push_back(p.first);
    }
    return keys;
  };
  EXPECT_EQ(r.entry(0, 1).type, 0xFF);
  std::vector<Position> at;
  // Kana, folded to hiragana, ー to its vowel: いぬ twice (one key per entry
  // and word, the same word given twice once), こおひい.
  EXPECT_EQ(keys_of(2, 0x30, 6, &at),
            (Keys{{0x24, 0x24, 0x24, 0x4C}, {0x24, 0x33, 0x24, 0x2A, 0x24, 0x52, 0x24, 0x24}}));
  EXPECT_EQ(at, (std::vector<Position>{inu, koohii}));
  // One @key line for two trees.
  EXPECT_EQ(keys_of(3, 0x90, 6, nullptr), (Keys{{0x24, 0x33, 0x24, 0x2A, 0x24, 0x52, 0x24, 0x24}}));
  // Suffix, grouped: reversed ぬい as the header, the members in their own
  // reversed written forms (katakana first by byte order), 12-byte tails.
  at.clear();
  EXPECT_EQ(keys_of(4, 0x70, 12, &at),
            (Keys{{0x24, 0x4C, 0x24, 0x24}, {0x24, 0x4C, 0x24, 0x24}, {0x25, 0x4C, 0x25, 0x24}}));
  // Kind 80 marks the header of a group, whose members follow it; a plain key has kind 00.
  EXPECT_EQ(r.page(r.entry(0, 4).start, 0x70, 12).entries[0].kind, 0x80);
  // Words: ＣＯＦＦＥＥ plain, ＤＯＧ a group of both entries.
  const BookReader::Page w = r.page(r.entry(0, 5).start, 0x80, 12);
  // The word coffee belongs to koohii alone and stays plain. The word dog is a key of both
  // entries, so it becomes a header with two members, which makes four.
  ASSERT_EQ(w.entries.size(), 4u);
  EXPECT_EQ(w.entries[0].kind, 0x00);
  EXPECT_EQ(w.entries[0].key, (std::vector<uint8_t>{0x23, 0x43, 0x23, 0x4F, 0x23, 0x46, 0x23, 0x46,
                                                    0x23, 0x45, 0x23, 0x45}));
  EXPECT_EQ(w.entries[1].kind, 0x80);
  EXPECT_EQ(w.entries[1].key, (std::vector<uint8_t>{0x23, 0x44, 0x23, 0x4F, 0x23, 0x47}));
  EXPECT_EQ(w.entries[2].first, inu);
  EXPECT_EQ(w.entries[3].first, koohii);
  // Fixed, L = 8: ＤＯＧ padded.
  EXPECT_EQ(keys_of(6, 0x40, 6, nullptr), (Keys{{0x23, 0x44, 0x23, 0x4F, 0x23, 0x47, 0, 0}}));
  // The multi-index group names the fixed tree.
  const BookReader::Entry in_group = r.entry((r.entry(0, 1).start - 1) * 2048 + 32, 0);
  // r.entry() reads its row 0 at 16 bytes past the base, so a base of 32 lands on the group's
  // first entry at 48, after the header and the group record.
  EXPECT_EQ(in_group.start, r.entry(0, 6).start);
  EXPECT_EQ(in_group.count, r.entry(0, 6).count);

  // Written back and read again, the same book.
  SourceBook again;
  const std::string written = write_book_source(source);
  ASSERT_EQ(parse_book_source(written, "w", again, error), 0) << error << "\n" << written;
  std::vector<uint8_t> b2;
  ASSERT_EQ(make_book(again, b2, error), 0) << error;
  EXPECT_EQ(b2, b) << written;
}

// Just the opening brace is doubled, since a lone } is already plain text. The second check
// compares compiled bytes, which shows that the escaped text is read as text and not as an item.
TEST(BookSource, EscapeMarkup) {
  EXPECT_EQ(escape_markup("a{b}c"), "a{{b}c");
  EXPECT_EQ(compile_line(escape_markup("{x}")), compile_line("{{x}"));
}

}  // namespace
}  // namespace authoring
