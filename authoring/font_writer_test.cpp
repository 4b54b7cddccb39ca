/*
 * Checks the font code at both ends: the exact header and glyph bytes made from small pattern
 * texts, the line numbers in parse errors, and a round trip from text to file bytes and back to
 * text. The patterns are mostly built by a helper that follows one telling row with 15 blank ones,
 * so that a wrong bit or offset shows in a known byte.
 */
#include "authoring/font_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace authoring {
namespace {

// first_row goes in as given, even with a comment or a width other than the rest, which lets the
// error cases spoil a single row.
std::string glyph_rows(const std::string& first_row, int width) {
  std::string s = first_row + "\n";
  for (int i = 1; i < 16; ++i) s += std::string(static_cast<size_t>(width), '.') + "\n";
  return s;
}

TEST(FontWriter, WritesTheHeaderAndTheGlyphBytes) {
  GaijiFontSource font;
  std::string error;
  const std::string text = "; two narrow glyphs\nnarrow\nstart B021\n\n" +
                           glyph_rows("#......#", 8) + "\n" +
                           glyph_rows(".##.....  ; a comment", 8);
  ASSERT_TRUE(parse_font_patterns(text, font, error)) << error;
  const std::vector<uint8_t> bytes = make_gaiji_font(font);
  ASSERT_EQ(bytes.size(), 2048u + 32);
  EXPECT_EQ(bytes[8], 8);
  EXPECT_EQ(bytes[9], 16);
  EXPECT_EQ(bytes[10], 0xB0);
  EXPECT_EQ(bytes[11], 0x21);
  EXPECT_EQ(bytes[12], 0);
  EXPECT_EQ(bytes[13], 2);
  EXPECT_EQ(bytes[2048], 0x81);
  EXPECT_EQ(bytes[2049], 0x00);
  // The second glyph starts 16 bytes after the first. Its dots 1 and 2 are inked: 40h | 20h = 60h.
  EXPECT_EQ(bytes[2064], 0x60);
}

TEST(FontWriter, WideRowsAreTwoBytesLeftFirst) {
  GaijiFontSource font;
  std::string error;
  ASSERT_TRUE(parse_font_patterns(glyph_rows("#..............#", 16), font, error)) << error;
  const auto bytes = make_gaiji_font(font);
  EXPECT_EQ(bytes[8], 16);
  EXPECT_EQ(bytes[10], 0xA1);  // the default start code A121
  EXPECT_EQ(bytes[11], 0x21);
  EXPECT_EQ(bytes[2048], 0x80);
  EXPECT_EQ(bytes[2049], 0x01);
}

TEST(FontWriter, ErrorsNameTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"#.#\n", "line 1: a dot row of 3 dots"},
      {"narrow\n" + glyph_rows("#...............", 8), "line 2: a dot row of 16 dots"},
      {"start XYZ\n", "line 1: start needs"},
      {"start 12345\n", "line 1: start needs"},
      {"#......x#.......\n", "line 1: a dot row holds only"},
      {glyph_rows("################", 16) + "narrow\n",
       "line 17: \"narrow\" after the first glyph"},
      {"bold\n", "line 1: \"bold\" is neither"},
      {"................\n................\n", "line 1: a glyph of 2 dot rows"},
  };
  for (const auto& [text, want] : cases) {
    GaijiFontSource font;
    std::string error;
    EXPECT_FALSE(parse_font_patterns(text, font, error)) << text;
    // Only the start of the message is compared, so its further wording may change.
    EXPECT_EQ(error.substr(0, want.size()), want) << text;
  }
}

TEST(FontWriter, ShowsGlyphsAndReadsTheTextBack) {
  GaijiFontSource font;
  // The text has no "narrow" line, so the kind must come from what the caller set.
  font.wide = false;
  std::string error;
  std::string text;
  // A row of codes has 94 places (21h to 7Eh), so the 95th glyph is the first to need the step to
  // the next row.
  for (int g = 0; g < 95; ++g) text += glyph_rows(g % 2 ? "#......." : ".......#", 8);
  ASSERT_TRUE(parse_font_patterns(text, font, error)) << error;
  ASSERT_EQ(font.glyphs.size(), 95u);
  GaijiFontSource back;
  ASSERT_TRUE(read_gaiji_font(make_gaiji_font(font), back, error)) << error;
  const std::string shown = show_gaiji_font(back, false, 80);
  // Codes as the viewers label them: narrow ones with 80h added, A17E on to A221.
  EXPECT_NE(shown.find("; A1A1\n"), std::string::npos);
  // The 94th glyph: A17E + 80 = A1FE. The next code is A221, labelled A2A1.
  EXPECT_NE(shown.find("; A1FE\n"), std::string::npos);
  EXPECT_NE(shown.find("; A2A1\n"), std::string::npos);
  // Starts out as wide, so the shown text itself has to say that the font is narrow.
  GaijiFontSource again;
  ASSERT_TRUE(parse_font_patterns(shown, again, error)) << error;
  EXPECT_EQ(again.glyphs, font.glyphs);
  EXPECT_FALSE(again.wide);

  const std::string blocks = show_gaiji_font(back, true, 20);
  // Two glyphs a band in 20 columns; the top dot row alone is an upper half block.
  EXPECT_EQ(blocks.substr(0, blocks.find('\n')), "A1A1      A1A2");
  // The first glyph inks its last dot and the second its first: seven blanks, a half block, the
  // gap of two, a half block.
  EXPECT_NE(blocks.find("       \u2580  \u2580"), std::string::npos);
}

TEST(FontWriter, ReadRefusesOtherSizes) {
  GaijiFontSource font;
  std::string error;
  std::vector<uint8_t> bytes(2048, 0);
  // The first call is refused for its glyph size, the second because 5 bytes do not reach the
  // fields of the header.
  bytes[8] = 24;
  bytes[9] = 24;
  EXPECT_FALSE(read_gaiji_font(bytes, font, error));
  EXPECT_FALSE(read_gaiji_font(std::vector<uint8_t>(5, 0), font, error));
}

}  // namespace
}  // namespace authoring
