// Linux console fonts (PSF version 1 and 2, plain or gzip-compressed), the
// source of the 8 x 16 character cells that the emulated screen draws text
// with.
#ifndef DIC_SCREEN_PSF_H_
#define DIC_SCREEN_PSF_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace screen {

struct ConsoleFont {
  int width = 0;          // dots
  int height = 0;         // dot rows
  int bytes_per_row = 0;  // (width + 7) / 8
  int glyph_count = 0;
  std::vector<uint8_t> glyphs;  // glyph_count glyphs of height rows each
  // Unicode code point to glyph number, from the font's table; empty when
  // the font has none (glyph n then stands for code n).
  std::unordered_map<char32_t, int> unicode;

  // The glyph that shows code point cp, or -1.
  int glyph_for(char32_t cp) const;
  // Dot row `row` of glyph g, its leftmost dot in the top bit of the first
  // byte.
  const uint8_t* row_bits(int g, int row) const;
};

// Parses a PSF font from its (decompressed) bytes. On failure returns false
// with the reason in *error.
bool psf_parse(const uint8_t* data, size_t size, ConsoleFont* font, std::string* error);
// Reads a PSF font file, gzip-compressed or not.
bool psf_load(const std::string& path, ConsoleFont* font, std::string* error);

}  // namespace screen

#endif  // DIC_SCREEN_PSF_H_
