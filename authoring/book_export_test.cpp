#include "authoring/book_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "authoring/font_writer.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

// A font file of count glyphs from start, glyph k filled with the byte k + 1;
// header_count is the count its header gives.
std::vector<uint8_t> font_file(bool wide, uint16_t start, size_t count, size_t header_count) {
  GaijiFontSource font;
  font.wide = wide;
  font.start_code = start;
  for (size_t k = 0; k < count; ++k)
    font.glyphs.push_back(std::vector<uint8_t>(wide ? 32 : 16, static_cast<uint8_t>(k + 1)));
  std::vector<uint8_t> bytes = make_gaiji_font(font);
  bytes[12] = static_cast<uint8_t>(header_count >> 8);
  bytes[13] = static_cast<uint8_t>(header_count);
  return bytes;
}

std::string write(const testing_support::TestDir& dir, const std::string& name,
                  const std::vector<uint8_t>& bytes) {
  const std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(BookExportFonts, GlyphsByCodeAcrossRowsAndMalformedFontsRefused) {
  testing_support::TestDir dir;
  BookExport book;
  // A wide font from A17D: A17D, A17E, then A221 on the next row; its header
  // counts 3 of the 4 glyphs the file holds. A narrow one from A121.
  ASSERT_EQ(book.add_font(write(dir, "wide", font_file(true, 0xA17D, 4, 3))), "");
  ASSERT_EQ(book.add_font(write(dir, "narrow", font_file(false, 0xA121, 2, 2))), "");
  struct Lookup {
    int code;
    bool half;
    int fill;  // the glyph's byte, 0 for none
  };
  const Lookup lookups[] = {
      {0xA17D, false, 1}, {0xA17E, false, 2}, {0xA221, false, 3}, {0xA222, false, 0},
      {0xA17C, false, 0}, {0xA17F, false, 0}, {0xA121, true, 1},  {0xA122, true, 2},
      {0xA123, true, 0},  {0xA17D, true, 0},  {-1, false, 0},     {0x10000 + 0xA17D, false, 0},
  };
  for (const Lookup& l : lookups) {
    const std::vector<uint8_t>* glyph = book.glyph(l.code, l.half);
    EXPECT_EQ(glyph ? (*glyph)[0] : 0, l.fill) << std::hex << l.code << " " << l.half;
  }
  // Files that are no font: each a message, none a glyph.
  std::vector<uint8_t> bad_start = font_file(true, 0xA17D, 1, 1);
  bad_start[11] = 0x7F;
  std::vector<uint8_t> bad_size = font_file(true, 0xA121, 1, 1);
  bad_size[8] = 24;
  const std::vector<std::vector<uint8_t>> bad = {{},
                                                 std::vector<uint8_t>(13, 0),
                                                 bad_start,
                                                 bad_size,
                                                 std::vector<uint8_t>(2048 + 94 * 94 * 32 + 1, 0)};
  for (size_t k = 0; k < bad.size(); ++k) {
    BookExport other;
    const std::string path = write(dir, "bad" + std::to_string(k), bad[k]);
    EXPECT_EQ(other.add_font(path).rfind(path + ": ", 0), 0u) << k;
    EXPECT_EQ(other.glyph(0xA121, false), nullptr) << k;
  }
  EXPECT_NE(book.add_font(dir.path() + "/missing"), "");
}

}  // namespace
}  // namespace authoring
