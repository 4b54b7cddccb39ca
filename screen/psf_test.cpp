#include "screen/psf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace screen {
namespace {

// A PSF1 font of 256 glyphs of `height` rows, glyph g filled with byte g,
// with a Unicode table that names U+0041 for glyph 5 and a sequence for 6.
std::vector<uint8_t> psf1(int height, bool table) {
  std::vector<uint8_t> b = {0x36, 0x04, static_cast<uint8_t>(table ? 0x02 : 0x00),
                            static_cast<uint8_t>(height)};
  for (int g = 0; g < 256; ++g)
    b.insert(b.end(), static_cast<size_t>(height), static_cast<uint8_t>(g));
  if (table) {
    for (int g = 0; g < 256; ++g) {
      if (g == 5) b.insert(b.end(), {0x41, 0x00, 0xC5, 0x00});              // A and Å
      if (g == 6) b.insert(b.end(), {0xFE, 0xFF, 0x42, 0x00, 0x01, 0x03});  // a sequence only
      b.insert(b.end(), {0xFF, 0xFF});
    }
  }
  return b;
}

void le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF2 font of 3 glyphs, 12 dots wide and 16 high, with a UTF-8 table.
std::vector<uint8_t> psf2() {
  std::vector<uint8_t> b;
  le32(b, 0x864AB572);
  le32(b, 0);
  le32(b, 32);
  le32(b, 1);  // a Unicode table
  le32(b, 3);
  le32(b, 32);
  le32(b, 16);
  le32(b, 12);
  for (int g = 0; g < 3; ++g) b.insert(b.end(), 32, static_cast<uint8_t>(0x10 + g));
  b.insert(b.end(), {'x', 0xFF});
  b.insert(b.end(), {0xE3, 0x81, 0x82, 0xFE, 'y', 'z', 0xFF});  // あ, then a sequence
  b.insert(b.end(), {0xC3, 0xFF});                              // a broken byte
  return b;
}

TEST(Psf, Version1WithItsTable) {
  const auto bytes = psf1(16, true);
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(psf_parse(bytes.data(), bytes.size(), &font, &error)) << error;
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.glyph_count, 256);
  EXPECT_EQ(font.glyph_for('A'), 5);
  EXPECT_EQ(font.glyph_for(0xC5), 5);
  EXPECT_EQ(font.glyph_for('B'), -1);  // only in a sequence
  EXPECT_EQ(font.glyph_for('C'), -1);
  EXPECT_EQ(font.row_bits(5, 15)[0], 5);
}

TEST(Psf, Version1WithoutTableIsByCode) {
  const auto bytes = psf1(8, false);
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(psf_parse(bytes.data(), bytes.size(), &font, &error)) << error;
  EXPECT_EQ(font.height, 8);
  EXPECT_EQ(font.glyph_for('A'), 'A');
  EXPECT_EQ(font.glyph_for(0x3042), -1);
}

TEST(Psf, Version2WithItsTable) {
  const auto bytes = psf2();
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(psf_parse(bytes.data(), bytes.size(), &font, &error)) << error;
  EXPECT_EQ(font.width, 12);
  EXPECT_EQ(font.bytes_per_row, 2);
  EXPECT_EQ(font.glyph_for('x'), 0);
  EXPECT_EQ(font.glyph_for(0x3042), 1);
  EXPECT_EQ(font.glyph_for('y'), -1);
  EXPECT_EQ(font.row_bits(2, 0)[1], 0x12);
}

// The table's characters are valid UTF-8: an overlong form or a surrogate
// names nothing, and the character after them still counts.
TEST(Psf, Version2TableTakesValidUtf8Only) {
  auto bytes = psf2();
  bytes.resize(bytes.size() - 2);                                        // glyph 2's entry
  bytes.insert(bytes.end(), {0xC1, 0xB1, 0xED, 0xA0, 0x80, 'w', 0xFF});  // q, D800h, w
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(psf_parse(bytes.data(), bytes.size(), &font, &error)) << error;
  EXPECT_EQ(font.glyph_for('w'), 2);
  EXPECT_EQ(font.glyph_for('q'), -1);
  EXPECT_EQ(font.glyph_for(0xD800), -1);
  EXPECT_EQ(font.glyph_for(0x3042), 1);
}

TEST(Psf, MalformedFontsAreRefused) {
  std::vector<std::vector<uint8_t>> bad;
  auto v1 = psf1(16, false);
  bad.push_back(std::vector<uint8_t>(v1.begin(), v1.end() - 1));  // a glyph short
  bad.push_back({0x36, 0x04, 0x00, 0x00});                        // height 0
  auto v2 = psf2();
  bad.push_back(std::vector<uint8_t>(v2.begin(), v2.begin() + 60));
  auto wrong_size = v2;
  wrong_size[20] = 31;  // bytes per glyph that do not match 12 x 16
  bad.push_back(wrong_size);
  auto huge = v2;
  huge[16] = 0xFF;
  huge[17] = 0xFF;
  huge[18] = 0xFF;  // 16 million glyphs
  bad.push_back(huge);
  auto header = v2;
  header[8] = 0xFF;  // a header size beyond the file
  bad.push_back(header);
  bad.push_back({'P', 'K'});
  bad.push_back({});
  for (size_t i = 0; i < bad.size(); ++i) {
    ConsoleFont font;
    std::string error;
    EXPECT_FALSE(psf_parse(bad[i].data(), bad[i].size(), &font, &error)) << i;
    EXPECT_FALSE(error.empty());
  }
}

TEST(Psf, LoadsGzipCompressedAndPlainFiles) {
  const auto bytes = psf1(16, true);
  const std::string dir = ::testing::TempDir();
  const std::string gz = dir + "/font.psf.gz";
  gzFile f = gzopen(gz.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  const std::string plain = dir + "/font.psf";
  FILE* p = std::fopen(plain.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), p);
  std::fclose(p);
  for (const std::string& path : {gz, plain}) {
    ConsoleFont font;
    std::string error;
    ASSERT_TRUE(psf_load(path, &font, &error)) << path << ": " << error;
    EXPECT_EQ(font.glyph_for('A'), 5);
  }
  ConsoleFont font;
  std::string error;
  EXPECT_FALSE(psf_load(dir + "/missing.psf", &font, &error));
}

TEST(Psf, TheInstalledVgaFont) {
  ConsoleFont font;
  std::string error;
  ASSERT_TRUE(psf_load("/usr/share/consolefonts/Uni2-VGA16.psf.gz", &font, &error))
      << error << " (Debian package console-setup-linux)";
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  const int a = font.glyph_for('A');
  ASSERT_GE(a, 0);
  // The VGA font's A: rows 2 and 3 hold the apex, 0x10 and 0x38.
  EXPECT_EQ(font.row_bits(a, 2)[0], 0x10);
  EXPECT_EQ(font.row_bits(a, 3)[0], 0x38);
}

}  // namespace
}  // namespace screen
