// Gaiji font files, written from a text of glyph patterns and shown as text.
//
// The pattern text (UTF-8 or ASCII), line by line:
//   ; a comment                 (also any text after ";" on a line)
//   wide | narrow               the font's kind (default: wide)
//   start A121                  the code of the first glyph (default A121)
//   ################            a dot row: "#" inked, "." blank; 16 of them
//   #..............#            (8 for a narrow font) make a glyph; glyphs
//   ...                         follow one another in code order
// Blank lines are ignored; the kind and start code must come before the
// first glyph.
#ifndef DIC_AUTHORING_FONT_WRITER_H_
#define DIC_AUTHORING_FONT_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace authoring {

struct GaijiFontSource {
  bool wide = true;
  uint16_t start_code = 0xA121;
  std::vector<std::vector<uint8_t>> glyphs;  // 32 (wide) or 16 (narrow) bytes each
};

// Parses a pattern text into font, whose kind and start code are the
// defaults that the text's own lines override. On failure returns false with
// "line N: why".
bool parse_font_patterns(std::string_view text, GaijiFontSource& font, std::string& error);

// The font file: a 2048-byte header (width and height at 8 and 9, the start
// code at 10, the glyph count at 12, both high byte first) and the glyphs.
std::vector<uint8_t> make_gaiji_font(const GaijiFontSource& font);

// Reads a font file back. False with the reason for a file no viewer takes.
bool read_gaiji_font(const std::vector<uint8_t>& bytes, GaijiFontSource& font, std::string& error);

// The code after c in a font (low bytes 21h to 7Eh).
uint16_t font_next_code(uint16_t c);

// Each glyph under its code as the viewers label it (narrow codes with 80h
// added): in block characters (two dot rows a line) when `blocks` is set,
// several glyphs side by side in `width` columns; else as a pattern text
// that parse_font_patterns reads back.
std::string show_gaiji_font(const GaijiFontSource& font, bool blocks, int width);

}  // namespace authoring

#endif  // DIC_AUTHORING_FONT_WRITER_H_
