#include "text/body_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/char_codes.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "codec/mono_bitmap.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/gaiji_map.h"
#include "text/media_data.h"

namespace dic {
namespace {

using authoring::Book;
using authoring::Text;

// The character unit of one character given in UTF-8.
int unit_of(const char* utf8) {
  // Folds the Shift-JIS bytes together, high byte first: "あ" is 82h A0h and gives 82A0h. The loop
  // variable is unsigned because a negative char would set all the upper bits of the unit. Pass
  // one character only, as a second one would be shifted into the same number.
  std::string sjis = platform::utf8_to_sjis(utf8);
  int unit = 0;
  for (unsigned char c : sjis) unit = (unit << 8) | c;
  return unit;
}

// The units of a text given in UTF-8, one a character.
std::vector<int> units_of(const char* utf8) {
  std::string sjis = platform::utf8_to_sjis(utf8);
  std::vector<int> units;
  for (size_t i = 0; i < sjis.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sjis[i]);
    // A lead byte takes the next byte with it and moves the index past it. With nothing after it,
    // it becomes a unit of its own, and the length test keeps the read inside the string.
    if (is_sjis_lead(c) && i + 1 < sjis.size()) {
      units.push_back((c << 8) | static_cast<unsigned char>(sjis[++i]));
    } else {
      units.push_back(c);
    }
  }
  return units;
}

// Joins the parts in the order given, so that an expectation can mix readable text with raw units
// such as 0Ah.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class BodyTextTest : public ::testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  void TearDown() override { platform::remove_memory_images(); }

  // Writes a book whose only entry is the text, opens it and starts the
  // decoder at the entry.
  void start(const Text& text) {
    Book book;
    book.add_entry("e", text);
    std::vector<uint8_t> image = book.build();
    open_image(image);
    authoring::Position at = book.position_of("e");
    ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  }

  // Writes an image whose last bytes are the given ones, so that the input
  // ends right after them, and starts the decoder at them.
  void start_at_file_end(const std::vector<uint8_t>& tail) {
    Book book;
    Text filler;
    for (int i = 0; i < 2048; ++i) filler.bytes({0});
    book.add_entry("e", filler);
    std::vector<uint8_t> image = book.build();
    authoring::Position at = book.position_of("e");
    // The filler's last block ends where the tail ends.
    size_t filler_end = (at.block - 1) * 2048u + at.offset + 2048u;
    size_t end = (filler_end + 2047) / 2048 * 2048;
    size_t start = end - tail.size();
    image.resize(end);
    std::copy(tail.begin(), tail.end(), image.begin() + static_cast<long>(start));
    open_image(image);
    ASSERT_EQ(begin_entry_text(session().display, static_cast<uint32_t>(start / 2048 + 1),
                               static_cast<uint16_t>(start % 2048)),
              0);
  }

  // Opens the image from memory under a name of its own.
  void open_image(const std::vector<uint8_t>& image) {
    image_name_ = "mem:book" + std::to_string(images_++) + ".img";
    platform::add_memory_image(image_name_, image);
    ASSERT_EQ(open_source(session().book, false, image_name_.c_str()), 0);
  }

  void load_map(const char* utf8_lines) {
    std::string path = dir_.file("gaiji.map");
    std::vector<uint8_t> bytes(utf8_lines, utf8_lines + std::strlen(utf8_lines));
    ASSERT_TRUE(authoring::write_file(path, bytes));
    ASSERT_EQ(load_gaiji_map(session().gaiji_map, path.c_str()), 0);
  }

  // Every unit up to the end of the text (bounded, so that a decoder that
  // never ends fails instead of hanging).
  std::vector<int> units() {
    std::vector<int> all;
    for (int i = 0; i < 100000; ++i) {
      int u = next_text_char(session().display);
      if (u == kEndOfText) return all;
      all.push_back(u);
    }
    ADD_FAILURE() << "text never ends";
    return all;
  }

  // Every line up to the end of the text, without the line end.
  std::vector<std::string> lines(int width) {
    std::vector<std::string> all;
    char buffer[kFillLineBufferSize];
    for (int i = 0; i < 10000; ++i) {
      std::memset(buffer, 0x55, sizeof buffer);
      if (fill_line(session().display, buffer, width) == nullptr) return all;
      size_t length = strnlen(buffer, sizeof buffer);
      EXPECT_LT(length, sizeof buffer);
      EXPECT_GE(length, 1u);
      EXPECT_EQ(buffer[length - 1], '\n');
      all.push_back(std::string(buffer, length - 1));
    }
    ADD_FAILURE() << "lines never end";
    return all;
  }

  static std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }

  testing_support::TestDir dir_;
  std::string image_name_;
  int images_ = 0;
};

TEST_F(BodyTextTest, CharactersAndControlCodes) {
  struct Case {
    const char* name;
    Text text;
    std::vector<int> expected;
  };
  const int a = unit_of("あ");
  Case cases[] = {
      {"no-op, kana, end", Text().word(0x1F02).word(0x2422).word(0x1F03).word(0x2422), {0x82A0}},
      {"half-width on and off",
       Text().word(0x1F04).word(0x2341).word(0x1F05).word(0x2341),
       {0x41, 0x8260}},
      {"half-width kana with voicing mark",
       Text().narrow(true).chars("ガ").narrow(false),
       {0xB6DE}},
      {"1F08 ends", Text().word(0x2422).word(0x1F08).word(0x2422), {a}},
      {"0000 ends", Text().word(0x2422).word(0x0000).word(0x2422), {a}},
      {"1F00 ends", Text().word(0x2422).word(0x1F00).word(0x2422), {a}},
      {"1FFD ends", Text().word(0x2422).word(0x1FFD).word(0x2422), {a}},
      {"2120 ends", Text().word(0x2422).word(0x2120).word(0x2422), {a}},
      {"0041 ends", Text().word(0x2422).word(0x0041).word(0x2422), {a}},
      {"diamond", Text().word(0x1F43), {0x819E}},
      {"line break", Text().word(0x2422).line_break().word(0x2422), {a, 0x0A, a}},
      {"1F61 outside entry mode", Text().end_heading().word(0x2422), {a}},
      {"heading 0201", Text().begin_heading(0x0201).word(0x2422), {a}},
      {"heading 0101 at the start", Text().begin_heading(0x0101).word(0x2422), {a}},
      {"1F14 run", Text().word(0x1F14).bytes({0x1E, 0x01, 0x1E, 0x02}).word(0x2422), {a}},
      {"1F67 run", Text().word(0x1F67).bytes({0x1E, 0x99}).word(0x2422), {a}},
      {"1F14 without pairs", Text().word(0x1F14).word(0x2422), {a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text);
    EXPECT_EQ(units(), c.expected);
    EXPECT_EQ(next_text_char(session().display), kEndOfText);
  }
}

TEST_F(BodyTextTest, CodesWithoutEffectAndSkippedParameters) {
  struct Case {
    uint16_t code;
    int parameter_bytes;
  };
  const Case cases[] = {
      {0x1F01, 0}, {0x1F02, 0}, {0x1F06, 0}, {0x1F07, 0}, {0x1F0E, 0}, {0x1F0F, 0}, {0x1F10, 0},
      {0x1F11, 0}, {0x1F12, 0}, {0x1F13, 0}, {0x1F15, 0}, {0x1F16, 0}, {0x1F17, 0}, {0x1F1A, 0},
      {0x1F1B, 0}, {0x1F32, 0}, {0x1F33, 0}, {0x1F42, 0}, {0x1F46, 0}, {0x1F47, 0}, {0x1F65, 0},
      {0x1F68, 0}, {0x1F6A, 0}, {0x1FA4, 0}, {0x1FA5, 0}, {0x1FE1, 0}, {0x1FE3, 0}, {0x1FFF, 0},
      {0x1F6D, 0}, {0x1F1C, 2}, {0x1F45, 2}, {0x1FE0, 2}, {0x1FE2, 2}, {0x1FFE, 2}, {0x1F48, 10},
      {0x1F52, 6}, {0x1F53, 8}, {0x1F63, 6}, {0x1F64, 6}, {0x1F66, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    // Parameter bytes 24h 22h would read as あ if they were not skipped.
    Text text;
    text.word(c.code);
    for (int i = 0; i < c.parameter_bytes / 2; ++i) text.word(0x2422);
    text.word(0x2423);
    start(text);
    EXPECT_EQ(units(), std::vector<int>{unit_of("ぃ")});
  }
}

// Pictures and sounds as FreePWING writes them: a colour graphic (1F4Dh,
// format 0009h BMP or 1209h JPEG, the data's position last), a sound
// (1F4Ah, type and format, first and last byte), each with a caption up to
// its end code (1F6Dh, 1F6Ah). The text goes on past them, each shows as a
// numbered mark, and the decoder keeps where its data lies.
TEST_F(BodyTextTest, PicturesAndSoundsShowAsMarksAndTheTextGoesOn) {
  const std::vector<uint8_t> bmp = {0x1F, 0x4D, 0x00, 0x09, 0x00, 0x01, 0,    0,    0,    0,
                                    0,    0,    0,    0,    0x00, 0x00, 0x00, 0x06, 0x00, 0x00};
  const std::vector<uint8_t> jpeg = {0x1F, 0x4D, 0x12, 0x09, 0x00, 0x01, 0,    0,    0,    0,
                                     0,    0,    0,    0,    0x00, 0x00, 0x01, 0x23, 0x00, 0x86};
  const std::vector<uint8_t> sound = {0x1F, 0x4A, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
                                      0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x02, 0x31};
  Text text;
  text.chars("犬").bytes(bmp).chars("図").word(0x1F6D).bytes(jpeg).word(0x1F6D);
  text.bytes(sound).chars("音").word(0x1F6A).chars("終");
  start(text);
  std::vector<int> want =
      join({units_of("犬"), units_of("[picture 1]"), units_of("図"), units_of("[picture 2]"),
            units_of("[sound 1]"), units_of("音"), units_of("終")});
  EXPECT_EQ(units(), want);
  const MediaList& media = session().display.text_decoder.media;
  ASSERT_EQ(media.count, 3);
  EXPECT_EQ(media.pictures, 2);
  EXPECT_EQ(media.sounds, 1);
  EXPECT_EQ(media.items[0].kind, MediaKind::kPicture);
  EXPECT_EQ(media.items[0].format, 0x0009);
  EXPECT_EQ(media.items[0].start.block, 6u);
  EXPECT_EQ(media.items[0].start.offset, 0);
  EXPECT_EQ(media.items[1].format, 0x1209);
  EXPECT_EQ(media.items[1].start.block, 123u);
  EXPECT_EQ(media.items[1].start.offset, 86);
  EXPECT_EQ(media.items[2].kind, MediaKind::kSound);
  EXPECT_EQ(media.items[2].sound_type, 1);
  EXPECT_EQ(media.items[2].format, 0x0002);
  EXPECT_EQ(media.items[2].start.block, 7u);
  EXPECT_EQ(media.items[2].start.offset, 0);
  EXPECT_EQ(media.items[2].end.block, 7u);
  EXPECT_EQ(media.items[2].end.offset, 231);
}

// Pictures and sounds the authoring library stores: their marks in the
// text and their data read back by position, a picture that crosses a
// block boundary and a sound whose RIFF header is put back among them.
TEST_F(BodyTextTest, PictureAndSoundDataAreReadBackByPosition) {
  std::vector<uint8_t> bmp = {'B', 'M'};
  for (int i = 0; i < 3000; ++i) bmp.push_back(static_cast<uint8_t>(i * 7));
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  const std::vector<uint8_t> wave_body = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 2, 3};
  Book book;
  book.add_picture("jpeg", jpeg);
  book.add_picture("bmp", bmp);
  book.add_sound("bark", wave_body);
  Text text;
  text.chars("犬").begin_picture(0x1209, "jpeg").chars("写").end_picture();
  text.begin_picture(0x0009, "bmp").end_picture();
  text.begin_sound(1, 0x0002, "bark").chars("音").end_sound().chars("終");
  book.add_entry("e", text);
  open_image(book.build());
  // The areas of the pictures and sounds are found in the index table.
  ASSERT_EQ(load_index_table(session().search), 0);
  authoring::Position at = book.position_of("e");
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  EXPECT_EQ(units(),
            join({units_of("犬"), units_of("[picture 1]"), units_of("写"), units_of("[picture 2]"),
                  units_of("[sound 1]"), units_of("音"), units_of("終")}));
  Display& display = session().display;
  struct Case {
    MediaKind kind;
    int n;
    std::string want;
  };
  const std::string riff = std::string("RIFF") + std::string("\x0F\0\0\0", 4) + "WAVE";
  const Case cases[] = {
      {MediaKind::kPicture, 1, std::string(jpeg.begin(), jpeg.end())},
      {MediaKind::kPicture, 2, std::string(bmp.begin(), bmp.end())},
      {MediaKind::kSound, 1, riff + std::string(wave_body.begin(), wave_body.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const MediaItem* item = page_media(display, c.kind, c.n);
    ASSERT_NE(item, nullptr);
    std::string bytes;
    EXPECT_EQ(c.kind == MediaKind::kPicture ? read_picture(display, *item, bytes)
                                            : read_sound(display, *item, bytes),
              "");
    EXPECT_EQ(bytes, c.want);
  }
  EXPECT_EQ(page_media(display, MediaKind::kPicture, 3), nullptr);
  EXPECT_EQ(page_media(display, MediaKind::kSound, 2), nullptr);
  EXPECT_EQ(page_media(display, MediaKind::kSound, 0), nullptr);
}

// A picture read while its page is being decoded (drawn inline below the
// line of its mark) leaves the decoder reading on where it was, also when
// the text runs on into the next block.
TEST_F(BodyTextTest, ReadingAPictureMidTextLeavesTheTextWhole) {
  std::vector<uint8_t> bmp = {'B', 'M'};
  bmp.resize(5000, 0x42);
  Book book;
  book.add_picture("bmp", bmp);
  Text text;
  text.begin_picture(0x0009, "bmp").chars("図").end_picture();
  std::string rest;
  for (int i = 0; i < 1500; ++i) rest += "犬";  // 3000 bytes: past the block
  text.chars(rest);
  book.add_entry("e", text);
  open_image(book.build());
  ASSERT_EQ(load_index_table(session().search), 0);
  authoring::Position at = book.position_of("e");
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  Display& display = session().display;
  // The mark's units, then the picture read.
  std::vector<int> got;
  const size_t mark = units_of("[picture 1]").size();
  while (got.size() < mark) got.push_back(next_text_char(display));
  std::string bytes;
  ASSERT_EQ(read_picture(display, *page_media(display, MediaKind::kPicture, 1), bytes), "");
  EXPECT_EQ(bytes.size(), bmp.size());
  const std::vector<int> after = units();
  got.insert(got.end(), after.begin(), after.end());
  EXPECT_EQ(got, join({units_of("[picture 1]"), units_of("図"), units_of(rest.c_str())}));
}

// Positions outside the book's picture and sound areas (past the book's
// end, in the text) and lengths that do not fit are said, not read.
TEST_F(BodyTextTest, PictureAndSoundDataThatCannotBeReadAreSaid) {
  Book book;
  book.add_picture("short", {'B', 'M', 0});
  Text text;
  text.begin_picture(0x0009, "short").end_picture();
  book.add_entry("e", text);
  open_image(book.build());
  ASSERT_EQ(load_index_table(session().search), 0);
  Display& display = session().display;
  authoring::Position at = book.position_of("e");
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  units();
  const MediaItem* stored = page_media(display, MediaKind::kPicture, 1);
  ASSERT_NE(stored, nullptr);
  struct Case {
    const char* name;
    MediaItem item;
    bool sound;
    const char* reason;
  };
  auto at_position = [&](uint32_t block, uint16_t offset, int32_t shift_length = 0) {
    MediaItem item = *stored;
    item.start = {block, offset};
    item.end = {block, static_cast<uint16_t>(offset + shift_length)};
    return item;
  };
  const Case cases[] = {
      {"past the end", at_position(9999, 0), false, "not in the book's picture area"},
      {"in the text", at_position(at.block, at.offset), false, "not in the book's picture area"},
      {"header across the area's end", at_position(stored->start.block, 2044), false,
       "not in the book's picture area"},
      {"no data header", at_position(stored->start.block, 4), false, "no picture there"},
      {"sound where the book has none", at_position(stored->start.block, 0, 10), true,
       "not in the book's sound area"},
      {"sound ending before it starts", at_position(stored->start.block, 10, -5), true, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    EXPECT_EQ(c.sound ? read_sound(display, c.item, bytes) : read_picture(display, c.item, bytes),
              c.reason);
  }
  std::string bytes;
  EXPECT_EQ(read_picture(display, *stored, bytes), "");
  EXPECT_EQ(bytes, std::string("BM\0", 3));
}

// A monochrome graphic, written out by hand: 1F44h, a word, the width and
// the height (4 bytes BCD each), the caption, then 1F64h with the bitmap's
// position (4 + 2 bytes BCD); the bitmap, rows of one bit a pixel, lies in
// the book's own blocks. Its ten parameter bytes are not read as text, its
// mark comes at its start, and the bitmap is read back and decoded.
TEST_F(BodyTextTest, MonochromeGraphics) {
  struct Graphic {
    uint32_t width, height;
    uint32_t block, offset;  // 0: the bitmap appended at the book's end
  };
  // 10 x 3 pixels: ink at the two ends of the first row, the second row
  // all ink, the third none; two bytes a row.
  const std::vector<uint8_t> bitmap = {0x80, 0x40, 0xFF, 0xC0, 0x00, 0x00};
  auto text_of = [](const std::vector<Graphic>& graphics) {
    Text t;
    t.chars("犬");
    for (const Graphic& g : graphics) {
      t.word(0x1F44).word(0x2422).bcd(g.width, 4).bcd(g.height, 4).chars("図");
      t.word(0x1F64).bcd(g.block, 4).bcd(g.offset, 2);
    }
    return t.chars("終");
  };
  // The book once to learn where the appended block lands, then again with
  // that position (the text's length does not change with it).
  std::vector<Graphic> graphics = {
      {10, 3, 0, 0}, {5000, 5000, 0, 0}, {0, 3, 0, 0}, {16, 2000, 0, 0}};
  Book probe;
  probe.add_entry("e", text_of(graphics));
  const uint32_t tail = static_cast<uint32_t>(probe.build().size() / 2048 + 1);
  for (Graphic& g : graphics) g.block = tail;
  graphics[3].offset = 2;  // 4,000 bytes from there: past the book's end
  Book book;
  book.add_entry("e", text_of(graphics));
  std::vector<uint8_t> image = book.build();
  ASSERT_EQ(image.size() / 2048 + 1, tail);
  std::vector<uint8_t> block = bitmap;
  block.resize(2048, 0);
  image.insert(image.end(), block.begin(), block.end());
  open_image(image);
  authoring::Position at = book.position_of("e");
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  EXPECT_EQ(units(),
            join({units_of("犬"), units_of("[picture 1]"), units_of("図"), units_of("[picture 2]"),
                  units_of("図"), units_of("[picture 3]"), units_of("図"), units_of("[picture 4]"),
                  units_of("図"), units_of("終")}));
  Display& display = session().display;
  const MediaItem* first = page_media(display, MediaKind::kPicture, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->format, kFormatMonochrome);
  EXPECT_EQ(first->width, 10u);
  EXPECT_EQ(first->height, 3u);
  EXPECT_EQ(first->start.block, tail);
  EXPECT_EQ(first->start.offset, 0);
  std::string bits;
  ASSERT_EQ(read_monochrome(display, *first, bits), "");
  EXPECT_EQ(bits, std::string(bitmap.begin(), bitmap.end()));
  codec::RgbImage picture;
  ASSERT_EQ(codec::decode_mono_bitmap(reinterpret_cast<const uint8_t*>(bits.data()), bits.size(),
                                      10, 3, picture),
            "");
  std::string shades;
  for (size_t i = 0; i < picture.rgb.size(); i += 3) shades += picture.rgb[i] == 0 ? '#' : '.';
  EXPECT_EQ(shades,
            "#........#"
            "##########"
            "..........");

  const char* problems[] = {"too large", "empty", "truncated"};
  for (int n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const MediaItem* item = page_media(display, MediaKind::kPicture, n);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(read_monochrome(display, *item, bits), problems[n - 2]);
    EXPECT_EQ(bits, "");
  }
}

// A subbook whose catalog names files of their own for its pictures and
// sounds: the positions in its text count in those files (block 1 their
// first 2048 bytes), and nothing is read from the book file's areas.
TEST_F(BodyTextTest, PicturesAndSoundsInFilesTheCatalogNames) {
  auto picture_at = [](Text& t, uint32_t block, uint32_t offset) {
    t.bytes({0x1F, 0x4D, 0x00, 0x09, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    t.bcd(block, 4).bcd(offset, 2).word(0x1F6D);
  };
  std::string pictures(2048 + 100, '\0');
  const std::string bmp = "BM" + std::string(40, 'x');
  auto put = [&](std::string& file, size_t at, const std::string& bytes) {
    if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), '\0');
    file.replace(at, bytes.size(), bytes);
  };
  const std::string header = std::string("data") + std::string("\x2A\0\0\0", 4);
  put(pictures, 0, header + bmp);
  put(pictures, 2040, header + bmp);  // across the first block's end
  put(pictures, 3000, std::string("data") + std::string("\xFF\0\0\0", 4) + "BM");  // cut
  std::string sounds(500, '\0');
  const std::string midi = "MThd" + std::string(10, 'm');
  put(sounds, 300, midi);

  Text text;
  picture_at(text, 1, 0);
  picture_at(text, 1, 2040);
  picture_at(text, 2, 3000 - 2048);
  picture_at(text, 9, 0);
  text.bytes({0x1F, 0x4A, 0x00, 0x02, 0x00, 0x00});
  text.bcd(1, 4).bcd(300, 2).bcd(1, 4).bcd(300 + 13, 2).word(0x1F6A);
  text.bytes({0x1F, 0x4A, 0x00, 0x02, 0x00, 0x00});
  text.bcd(1, 4).bcd(490, 2).bcd(1, 4).bcd(520, 2).word(0x1F6A).chars("終");
  start(text);
  EXPECT_EQ(units(), join({units_of("[picture 1][picture 2][picture 3][picture 4]"),
                           units_of("[sound 1][sound 2]"), units_of("終")}));

  Registry& registry = session().registry;
  ASSERT_EQ(register_dictionary(registry, 0, "mem:book", "book", 0, 0, 0), 0);
  DictionaryEntry* entry = registry.entries;
  registry.current = entry;
  auto own = [](const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  };
  const std::string picture_path = dir_.file("PICTURES");
  const std::string sound_path = dir_.file("SOUNDS");
  ASSERT_TRUE(
      authoring::write_file(picture_path, std::vector<uint8_t>(pictures.begin(), pictures.end())));
  ASSERT_TRUE(
      authoring::write_file(sound_path, std::vector<uint8_t>(sounds.begin(), sounds.end())));
  entry->picture_file = own(picture_path);
  entry->sound_file = own(sound_path);

  Display& display = session().display;
  struct Case {
    MediaKind kind;
    int n;
    const char* problem;
    std::string want;
  };
  const Case cases[] = {
      {MediaKind::kPicture, 1, "", bmp},
      {MediaKind::kPicture, 2, "", bmp},
      {MediaKind::kPicture, 3, "truncated", ""},
      {MediaKind::kPicture, 4, "", ""},  // past the end: named below
      {MediaKind::kSound, 1, "", midi},
      {MediaKind::kSound, 2, "truncated", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const MediaItem* item = page_media(display, c.kind, c.n);
    ASSERT_NE(item, nullptr);
    std::string bytes;
    const std::string problem = c.kind == MediaKind::kPicture ? read_picture(display, *item, bytes)
                                                              : read_sound(display, *item, bytes);
    if (c.kind == MediaKind::kPicture && c.n == 4) {
      EXPECT_EQ(problem, "past the end of " + picture_path);
      continue;
    }
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(bytes, c.want);
  }
  // The picture's size, as --json gives it, comes from its file too.
  long length = 0;
  EXPECT_EQ(picture_length(display, *page_media(display, MediaKind::kPicture, 2), length), "");
  EXPECT_EQ(length, 42);
  // A file the catalog names and the disc lacks is said.
  std::filesystem::remove(picture_path);
  std::string bytes;
  EXPECT_EQ(read_picture(display, *page_media(display, MediaKind::kPicture, 1), bytes),
            picture_path + ": No such file or directory");
}

// Past the last slot a picture still shows, without a number, and the
// count stays where it is.
TEST_F(BodyTextTest, PicturesPastTheLastSlotHaveNoNumber) {
  const std::vector<uint8_t> bmp = {0x1F, 0x4D, 0x00, 0x09, 0x00, 0x01, 0,    0,    0,    0,
                                    0,    0,    0,    0,    0x00, 0x00, 0x00, 0x06, 0x00, 0x00};
  Text text;
  for (int i = 0; i < kMediaSlots + 1; ++i) text.bytes(bmp);
  start(text);
  std::vector<int> all = units();
  std::vector<int> last = units_of("[picture 50][picture]");
  ASSERT_GE(all.size(), last.size());
  EXPECT_EQ(std::vector<int>(all.end() - static_cast<long>(last.size()), all.end()), last);
  EXPECT_EQ(session().display.text_decoder.media.count, kMediaSlots);
}

// Every 1Fxxh code but those the decoder knows ends the text: a code
// known by mistake would let the text run on.
TEST_F(BodyTextTest, EveryOtherControlCodeEndsTheText) {
  const std::vector<int> known = {
      0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
      0x14, 0x15, 0x16, 0x17, 0x1A, 0x1B, 0x1C, 0x32, 0x33, 0x41, 0x42, 0x43, 0x44, 0x45,
      0x46, 0x47, 0x48, 0x4A, 0x4D, 0x52, 0x53, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67,
      0x68, 0x6A, 0x6D, 0xA4, 0xA5, 0xE0, 0xE1, 0xE2, 0xE3, 0xFE, 0xFF,
  };
  const int a = unit_of("あ");
  for (int low = 0; low < 256; ++low) {
    if (std::find(known.begin(), known.end(), low) != known.end()) continue;
    SCOPED_TRACE(testing::Message() << std::hex << (0x1F00 | low));
    start(Text().word(0x2422).word(static_cast<uint16_t>(0x1F00 | low)).word(0x2422));
    EXPECT_EQ(units(), std::vector<int>{a});
  }
}

TEST_F(BodyTextTest, InputEndingInsideACodeEndsTheText) {
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  const std::vector<std::vector<uint8_t>> tails = {
      {0x24, 0x22, 0x24},                                      // half a word
      {0x24, 0x22, 0x1F, 0x09, 0x00},                          // indent without its second byte
      {0x24, 0x22, 0x1F, 0x41},                                // heading without its word
      {0x24, 0x22, 0x1F, 0x41, 0x01},                          // heading with half its word
      {0x24, 0x22, 0x1F, 0x62, 0x00, 0x00, 0x00, 0x01, 0x00},  // reference target cut short
      {0x24, 0x22, 0x1F, 0x44, 0x00, 0x00, 0x00},              // skipped parameters cut short
      {0x24, 0x22, 0x1F, 0x4D, 0x00, 0x09, 0x00, 0x01, 0x00},  // picture cut short
      {0x24, 0x22, 0x1F, 0x4A, 0x00, 0x01, 0x00, 0x02, 0x00},  // sound cut short
      {0x24, 0x22, 0x1F, 0x14, 0x1E},                          // 1Eh pair cut short
      {0x24, 0x22, 0x1F, 0x14, 0x1E, 0x01},                    // run up to the end
      {0x24, 0x22, 0x1F, 0x02, 0x1F, 0x02},                    // codes without effect up to the end
  };
  for (const auto& tail : tails) {
    SCOPED_TRACE(testing::Message() << "tail of " << tail.size() << " bytes");
    start_at_file_end(tail);
    EXPECT_EQ(units(), std::vector<int>{0x82A0});
    session().display.text_decoder.references.count = 0;
  }
  platform::end_capture();
  EXPECT_EQ(session().display.text_decoder.references.count, 0);
}

TEST_F(BodyTextTest, EntryEndsAtTheNextEntrysFirstCharacter) {
  auto text = [] {
    return Text()
        .begin_heading()
        .chars("見出")
        .end_heading()
        .line_break()
        .chars("本文")
        .line_break()
        .begin_heading(0x0000)
        .chars("次")
        .end_heading()
        .line_break();
  };
  const std::vector<int> first = join({units_of("見出"), {0x0A}, units_of("本文"), {0x0A}});
  struct Case {
    const char* name;
    bool contin, noseparate;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"separated", false, false, first},
      {"contin", true, false, join({first, units_of("次"), {0x0A}})},
      {"noseparate", false, true, join({first, units_of("次"), {0x0A}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session().settings.contin = c.contin;
    session().settings.noseparate = c.noseparate;
    start(text());
    EXPECT_EQ(units(), c.expected);
  }
}

TEST_F(BodyTextTest, Heading0101EndsTheTextAfterALineBreak) {
  auto text = [] { return Text().begin_heading().chars("甲").begin_heading(0x0101).chars("乙"); };
  start(text());
  EXPECT_EQ(units(), join({units_of("甲"), {0x0A}}));
  session().settings.contin = true;
  start(text());
  EXPECT_EQ(units(), join({units_of("甲"), {0x0A}, units_of("乙")}));
}

TEST_F(BodyTextTest, HeadingNumbersInEntryMode) {
  session().settings.entry = true;
  struct Case {
    int16_t counter_before;
    std::vector<int> number;
  };
  const Case cases[] = {
      {2, {0x3329, 0x20}},                      // "3) "
      {11, {0x3132, 0x2920}},                   // "12) "
      {122, {0x3132, 0x3329, 0x20}},            // "123) "
      {9998, {0x3939, 0x3939, 0x2920}},         // "9999) "
      {32766, {0x3332, 0x3736, 0x3729, 0x20}},  // "32767) "
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter_before);
    session().display.text_decoder.heading_counter = c.counter_before;
    start(Text().begin_heading().chars("語").end_heading());
    EXPECT_EQ(units(), join({c.number, units_of("語")}));
    EXPECT_EQ(session().display.text_decoder.heading_counter, c.counter_before + 1);
  }
  // The counter stops at its maximum instead of wrapping.
  start(Text().begin_heading().chars("語"));
  EXPECT_EQ(units(), join({{0x3332, 0x3736, 0x3729, 0x20}, units_of("語")}));
  EXPECT_EQ(session().display.text_decoder.heading_counter, 32767);

  // No numbers while a hit goes to the output file, and none outside entry mode.
  session().display.text_decoder.heading_counter = 0;
  session().display.text_decoder.numbering_off = true;
  start(Text().begin_heading().chars("語"));
  EXPECT_EQ(units(), units_of("語"));
  session().display.text_decoder.numbering_off = false;
  session().settings.entry = false;
  start(Text().begin_heading().chars("語"));
  EXPECT_EQ(units(), units_of("語"));
  EXPECT_EQ(session().display.text_decoder.heading_counter, 0);
}

TEST_F(BodyTextTest, ThirdHeadingOfAListing) {
  session().settings.entry = true;
  std::vector<int> all;
  for (int i = 0; i < 3; ++i) {
    start(Text().begin_heading().chars("語").end_heading().line_break().chars("本文"));
    all = units();
  }
  EXPECT_EQ(all, join({{0x3329, 0x20}, units_of("語")}));
}

TEST_F(BodyTextTest, HeadingEndInEntryMode) {
  session().settings.entry = true;
  session().display.text_decoder.numbering_off = true;
  struct Case {
    const char* name;
    Text text;
    std::vector<int> expected;
  };
  Case cases[] = {
      {"closing bracket ends", Text().chars("語").end_heading().word(0x215B).chars("後"),
       join({units_of("語"), {0x817A}})},
      {"opening bracket goes on",
       Text().chars("語").end_heading().word(0x215A).begin_heading().chars("読").end_heading(),
       join({units_of("語【読")})},
      {"middle dot goes on",
       Text().chars("語").end_heading().word(0x2126).begin_heading(0x1234).chars("読"),
       units_of("語・読")},
      {"bracket without heading ends", Text().chars("語").end_heading().word(0x215A).chars("読"),
       units_of("語")},
      {"anything else ends", Text().chars("語").end_heading().chars("後"), units_of("語")},
      {"bracket not narrowed",
       Text().narrow(true).chars("語").end_heading().word(0x2126).begin_heading(),
       units_of("語・")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text);
    EXPECT_EQ(units(), c.expected);
  }
}

TEST_F(BodyTextTest, ReferenceMarksAndTargets) {
  struct Case {
    int16_t count_before;
    std::vector<int> mark;
    int16_t count_after;
  };
  const Case cases[] = {
      {0, {0x8740}, 1},            // ①
      {19, {0x8753}, 20},          // ⑳
      {20, {0x2832, 0x3129}, 21},  // (21)
      {49, {0x2835, 0x3029}, 50},  // (50)
      {50, {0x819E}, 50},          // ◇, the 51st slot
      {120, {0x819E}, 50},         // a count out of range is held to 50
      {-3, {0x8740}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_before);
    session().display.text_decoder.references = ReferenceList();
    session().display.text_decoder.references.count = c.count_before;
    start(Text()
              .begin_reference()
              .chars("参照")
              .end_reference(authoring::Position{1234, 567})
              .chars("後"));
    EXPECT_EQ(units(), join({units_of("参照"), c.mark, units_of("後")}));
    EXPECT_EQ(session().display.text_decoder.references.count, c.count_after);
    int slot =
        c.count_after == 50 && c.mark.size() == 1 && c.mark[0] == 0x819E ? 50 : c.count_after - 1;
    EXPECT_EQ(session().display.text_decoder.references.slots[slot].block, 1234u);
    EXPECT_EQ(session().display.text_decoder.references.slots[slot].offset, 567u);
  }
}

TEST_F(BodyTextTest, ReferenceTargetDigitsAboveNineCountWithFaceValue) {
  // Block digits 0 0 0 0 0 1 2 15, offset digits 0 0 15 15.
  start(Text().word(0x1F62).bytes({0x00, 0x00, 0x01, 0x2F, 0x00, 0xFF}));
  EXPECT_EQ(units(), std::vector<int>{0x8740});
  EXPECT_EQ(session().display.text_decoder.references.slots[0].block, 135u);
  EXPECT_EQ(session().display.text_decoder.references.slots[0].offset, 165u);
}

TEST_F(BodyTextTest, FiftyOneReferencesOnAPage) {
  Text text;
  for (int i = 0; i < 55; ++i)
    text.end_reference(authoring::Position{static_cast<uint32_t>(i + 1), 0});
  start(text);
  std::vector<int> all = units();
  ASSERT_EQ(all.size(), 20u + 30u * 2u + 5u);
  EXPECT_EQ(all[0], 0x8740);
  EXPECT_EQ(all[20], 0x2832);
  EXPECT_EQ(all[21], 0x3129);
  for (size_t i = 80; i < all.size(); ++i) EXPECT_EQ(all[i], 0x819E);
  EXPECT_EQ(session().display.text_decoder.references.count, 50);
  EXPECT_EQ(session().display.text_decoder.references.slots[49].block, 50u);
  EXPECT_EQ(session().display.text_decoder.references.slots[50].block,
            55u);  // the 51st slot takes the last one
}

TEST_F(BodyTextTest, UnmappedGaiji) {
  struct Case {
    const char* name;
    bool extract, half_width;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"full-width low line", false, false, {0x8151}},
      {"low line in half-width mode", false, true, {0x5F}},
      {"code in extract mode", true, false, units_of("[A121]")},
      {"half-width code in extract mode", true, true, units_of("[A1A1]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session().settings.extract = c.extract;
    start(Text().narrow(c.half_width).gaiji(0xA121));
    EXPECT_EQ(units(), c.expected);
    EXPECT_EQ(session().display.text_decoder.unmapped_gaiji_signal, c.extract);
    start(Text());
    EXPECT_FALSE(session().display.text_decoder.unmapped_gaiji_signal);
  }
}

TEST_F(BodyTextTest, KoujienCodes) {
  session().settings.koujien = true;
  struct Case {
    uint16_t gaiji;
    bool half_width;
    int unit;
  };
  const Case cases[] = {
      {0xA421, false, 0xEB40}, {0xA45F, false, 0xEB7E}, {0xA460, false, 0xEB80},
      {0xA621, false, 0xEC40}, {0xB74E, false, 0xF4CC}, {0xA421, true, 0xEB40},
      {0xA321, false, 0x8151}, {0xB74F, false, 0x8151},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.gaiji);
    start(Text().narrow(c.half_width).gaiji(c.gaiji).narrow(false));
    EXPECT_EQ(units(), std::vector<int>{c.unit});
  }
}

TEST_F(BodyTextTest, MappedGaijiAndReplacementEscapes) {
  // The entries probe the & escape: two hex digits give a byte and four a two-byte unit, so &414
  // is 41h and then the character 4. With fewer than two characters left the & stands for itself,
  // and a character that is no hex digit counts as 0, so &4g is 40h. An empty entry gives no unit
  // at all. The H line applies in half-width mode only, while the others serve both modes.
  load_map(
      "A121=&41&8140\n"
      "A122=漢x\n"
      "A123=&4\n"
      "A124=&\n"
      "A125=&414\n"
      "A126=\n"
      "A127=&4g&zz\n"
      "A128=&00a\n"
      "HA129 half\n");
  struct Case {
    uint16_t gaiji;
    bool half_width;
    std::vector<int> expected;
  };
  const std::vector<int> kanji_x = join({units_of("漢"), {'x'}});
  const Case cases[] = {
      {0xA121, false, {0x41, 0x8140}},
      {0xA121, true, {0x41, 0x8140}},
      {0xA122, false, kanji_x},
      {0xA123, false, {'&', '4'}},
      {0xA124, false, {'&'}},
      {0xA125, false, {0x41, '4'}},
      {0xA126, false, {}},
      {0xA127, false, {0x40, 0x00}},
      {0xA128, false, {0x00, 'a'}},
      {0xA129, true, units_of("half")},
      {0xA129, false, {0x8151}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.gaiji << (c.half_width ? " half" : ""));
    // The 終 at the end shows that reading returns to the book's text once the replacement is used
    // up, even when it was empty.
    start(Text().narrow(c.half_width).gaiji(c.gaiji).narrow(false).chars("終"));
    EXPECT_EQ(units(), join({c.expected, units_of("終")}));
  }
  // A lead byte without its trail byte is a byte of its own.
  load_map("A121=\x81\n");
  start(Text().gaiji(0xA121));
  EXPECT_EQ(units(), std::vector<int>{0x81});
}

TEST_F(BodyTextTest, LeftoversAndPushbacks) {
  load_map("A121=abc\n");
  start(Text().gaiji(0xA121).chars("後"));
  EXPECT_EQ(next_text_char(session().display), 'a');
  // A new text keeps a replacement text in progress...
  start(Text().chars("新"));
  EXPECT_EQ(next_text_char(session().display), 'b');
  // ...until the leftovers are dropped.
  reset_text_pending(session().display);
  EXPECT_EQ(units(), units_of("新"));

  // Pending units survive a new text, too; a unit given back comes first.
  session().display.text_decoder.references.count = 20;
  start(Text().end_reference(authoring::Position{1, 0}));
  EXPECT_EQ(next_text_char(session().display), 0x2832);
  start(Text().chars("新"));
  session().display.text_decoder.unit_pushback = 'z';
  EXPECT_EQ(next_text_char(session().display), 'z');
  EXPECT_EQ(next_text_char(session().display), 0x3129);
  reset_text_pending(session().display);
  EXPECT_EQ(units(), units_of("新"));
}

TEST_F(BodyTextTest, UnreadableStartEndsTheText) {
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  start(Text().chars("語"));
  EXPECT_EQ(begin_entry_text(session().display, 100000, 0), -1);
  platform::end_capture();
  EXPECT_EQ(next_text_char(session().display), kEndOfText);
  char buffer[kFillLineBufferSize];
  EXPECT_EQ(fill_line(session().display, buffer, 40), nullptr);
}

// A sector that cannot be read in the middle of a text: the lowest layer says
// so once, the text ends there, and the lines before it stay whole.
TEST_F(BodyTextTest, ReadFailureMidTextEndsTheTextWithOneMessage) {
  Text text;
  for (int i = 0; i < 400; ++i) text.chars("語学").line_break();  // 6 bytes a line: 2400 bytes
  Book book;
  book.add_entry("e", text);
  std::vector<uint8_t> image = book.build();
  open_image(image);
  authoring::Position at = book.position_of("e");
  platform::MemoryImageFaults faults;
  faults.failing_sectors = {at.block};  // block n is sector n - 1: the text's second sector
  ASSERT_TRUE(platform::set_memory_image_faults(image_name_, faults));
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  std::vector<std::string> got = lines(40);
  platform::end_capture();
  EXPECT_EQ(captured.err, "dic: Dictionary Read Error\n");
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), 400u);
  for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], sjis("語学"));
  EXPECT_EQ(next_text_char(session().display), kEndOfText)
      << "the failure is passed up as the end of the text";
}

TEST_F(BodyTextTest, LinesOfAWidth) {
  auto row = [](const char* utf8) { return sjis(utf8); };
  struct Case {
    const char* name;
    Text text;
    int width;
    std::vector<std::string> expected;
  };
  Case cases[] = {
      {"six two-column characters in 10",
       Text().chars("一二三四五六"),
       10,
       {row("一二三四五"), row("六")}},
      {"odd width", Text().chars("一二三"), 5, {row("一二"), row("三")}},
      // The line break that ends a line as wide as the width gives no empty
      // line of its own; an empty line of the text stays.
      {"exact width and a line break",
       Text().chars("一二").line_break().chars("三"),
       4,
       {row("一二"), row("三")}},
      {"exact width and two line breaks",
       Text().chars("一二").line_break().line_break().chars("三"),
       4,
       {row("一二"), "", row("三")}},
      {"line break at the start", Text().line_break().chars("一"), 4, {"", row("一")}},
      {"line breaks only", Text().line_break().line_break(), 4, {"", ""}},
      {"indent of 4",
       Text().indent(3).chars("一二三四五"),
       10,
       {"    " + row("一二三"), "    " + row("四五")}},
      {"indent of 0", Text().indent(0).chars("一二"), 10, {row("一二")}},
      {"indent of 1 is none", Text().indent(1).chars("一"), 10, {row("一")}},
      {"indent past the width",
       Text().indent(99).chars("一二"),
       10,
       {"        " + row("一"), "        " + row("二")}},
      {"width 1",
       Text().chars("一二").narrow(true).chars("ab"),
       1,
       {row("一"), row("二"), "a", "b"}},
      {"width 0", Text().chars("一"), 0, {row("一")}},
      {"negative width", Text().chars("一"), -7, {row("一")}},
      {"empty text", Text(), 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text);
    EXPECT_EQ(lines(c.width), c.expected);
  }
}

// With wrap_words a Latin word cut at the width goes whole to the next
// line, after its last space; a word from the line's start, one after a
// wide character and Japanese text are cut as before.
TEST_F(BodyTextTest, LatinWordsWrapAtSpaces) {
  auto row = [](const char* utf8) { return sjis(utf8); };
  struct Case {
    const char* name;
    bool wrap;
    Text text;
    int width;
    std::vector<std::string> expected;
  };
  Case cases[] = {
      {"words", true, Text().narrow(true).chars("ab cd ef"), 4, {"ab ", "cd ", "ef"}},
      {"without wrap_words", false, Text().narrow(true).chars("ab cd ef"), 4, {"ab c", "d ef"}},
      {"a word longer than the line",
       true,
       Text().narrow(true).chars("abcdef gh"),
       4,
       {"abcd", "ef ", "gh"}},
      {"a space at the width", true, Text().narrow(true).chars("abc def"), 4, {"abc ", "def"}},
      {"after a wide character",
       true,
       Text().chars("一").narrow(true).chars("ab"),
       3,
       {row("一a"), "b"}},
      // The trail byte of 院 (8940h) is "@": no word starts inside it.
      {"after a wide character with a Latin trail byte",
       true,
       Text().narrow(true).chars("x ").narrow(false).chars("院").narrow(true).chars("ab"),
       5,
       {"x " + row("院") + "a", "b"}},
      {"only the indent before the word",
       true,
       Text().indent(3).narrow(true).chars("abcdefgh"),
       6,
       {"    ab", "    cd", "    ef", "    gh"}},
      {"indented words",
       true,
       Text().indent(3).narrow(true).chars("ab cd"),
       7,
       {"    ab ", "    cd"}},
      {"the word across a line break stays",
       true,
       Text().narrow(true).chars("ab cd").line_break().chars("ef"),
       5,
       {"ab cd", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session().settings.wrap_words = c.wrap;
    start(c.text);
    EXPECT_EQ(lines(c.width), c.expected);
  }
  session().settings.wrap_words = false;
}

TEST_F(BodyTextTest, HugeIndentFromBcd) {
  start(Text().word(0x1F09).bytes({0xFF, 0xFF}).chars("一二"));
  EXPECT_EQ(session().display.text_decoder.indent, 0);  // read with the first unit
  EXPECT_EQ(lines(6), (std::vector<std::string>{"    " + sjis("一"), "    " + sjis("二")}));
  EXPECT_EQ(session().display.text_decoder.indent, INT16_MAX);
}

TEST_F(BodyTextTest, WidthIsHeldToTheLineBuffer) {
  Text text;
  text.narrow(true);
  for (int i = 0; i < 200; ++i) text.chars("a");
  start(text);
  // The buffer of 162 bytes allows 162 - 3 = 159 columns, so 200 letters split into 159 and 41.
  EXPECT_EQ(lines(500), (std::vector<std::string>{std::string(159, 'a'), std::string(41, 'a')}));
}

TEST_F(BodyTextTest, OverstrikeAtTheLineEnd) {
  load_map("A121=&08_\nA122=&08\n");
  struct Case {
    const char* name;
    Text text;
    std::vector<std::string> expected;
  };
  Case cases[] = {
      {"overstrike stays",
       Text().narrow(true).chars("abcd").gaiji(0xA121).chars("e"),
       {"abcd\b_", "e"}},
      {"two-byte overstrike",
       Text().narrow(true).chars("abcd").gaiji(0xA122).narrow(false).chars("一二"),
       {"abcd\b" + sjis("一"), sjis("二")}},
      {"overstrike inside",
       Text().narrow(true).chars("ab").gaiji(0xA121).chars("cdef"),
       {"ab\b_cd", "ef"}},
      // The line break ends the line the backspace stayed on.
      {"backspace then line break",
       Text().narrow(true).chars("abcd").gaiji(0xA122).line_break().chars("e"),
       {"abcd\b", "e"}},
      {"backspace at the end", Text().narrow(true).chars("abcd").gaiji(0xA122), {"abcd\b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.text);
    EXPECT_EQ(lines(4), c.expected);
  }
}

TEST_F(BodyTextTest, BackspacesCannotOverflowTheLine) {
  std::string line = "A121=";
  for (int i = 0; i < 40; ++i) line += "&08";
  // A121 reads out as 40 backspaces, and ten of them make the 400 counted at the end. A122 gives a
  // zero unit between the runs, which must not reach a line, where it would look like the
  // terminator.
  load_map((line + "\nA122=&00\n").c_str());
  Text text;
  for (int i = 0; i < 10; ++i) text.gaiji(0xA121).gaiji(0xA122);
  text.narrow(true).chars("z");
  start(text);
  // Backspaces add bytes without columns; every line stops at 160 bytes
  // (lines() checks the buffer), and every backspace still comes out.
  std::string all;
  for (const std::string& l : lines(79)) {
    EXPECT_LE(l.size(), 160u);
    all += l;
  }
  EXPECT_EQ(std::count(all.begin(), all.end(), '\b'), 400);
  EXPECT_EQ(all.back(), 'z');
  EXPECT_EQ(all.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace dic

namespace dic {
namespace {

// Words that make up random texts: every control code with parameters,
// heading words, characters and gaiji; they end a text only as the
// parameter of another code.
constexpr uint16_t kWords[] = {
    0x1F02, 0x1F04, 0x1F05, 0x1F09, 0x1F0A, 0x1F0A, 0x1F14, 0x1F1C, 0x1F41, 0x1F41,
    0x1F43, 0x1F44, 0x1F45, 0x1F4A, 0x1F52, 0x1F53, 0x1F61, 0x1F61, 0x1F62, 0x1F62,
    0x1F63, 0x1F67, 0x1FE0, 0x1FFE, 0x215A, 0x215B, 0x2126, 0x2422, 0x2341, 0x2132,
    0x7E7E, 0xA121, 0xA122, 0xA1A1, 0xA421, 0xB74E, 0xFFFF, 0x1E99, 0x9999,
};
// Words that end a text (or begin the next entry) when they come as words.
constexpr uint16_t kRareWords[] = {0x0000, 0x1F03, 0x1F08, 0x0101, 0x0201, 0x1E1E};

TEST_F(BodyTextTest, RandomTextsEndAndStayInTheirLines) {
  load_map("A121=&08&08&08_\nA122=&\nHA121 &4\nA1A1=&00&FFFF\n");
  std::mt19937 random(20240601);
  size_t decoded = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    session().settings = Settings();
    session().settings.entry = random() % 2;
    session().settings.contin = random() % 2;
    session().settings.noseparate = random() % 2;
    session().settings.extract = random() % 2;
    session().settings.koujien = random() % 2;
    session().display.text_decoder.references.count = static_cast<int16_t>(random() % 51);
    Text text;
    for (int i = 0; i < 1500; ++i) {
      if (random() % 300 == 0) {
        text.bytes({static_cast<uint8_t>(random())});
      } else if (random() % 200 == 0) {
        text.word(kRareWords[random() % (sizeof kRareWords / sizeof kRareWords[0])]);
      } else {
        text.word(kWords[random() % (sizeof kWords / sizeof kWords[0])]);
      }
    }
    start(text);
    int width = static_cast<int>(random() % 170) - 5;
    decoded += lines(width).size();  // bounded: fails when the text never ends
    EXPECT_GE(session().display.text_decoder.references.count, 0);
    EXPECT_LE(session().display.text_decoder.references.count, 50);
    reset_text_pending(session().display);
  }
  EXPECT_GT(decoded, 1000u);  // the texts run long enough to mean something
}

}  // namespace
}  // namespace dic
