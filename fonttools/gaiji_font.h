// The gaiji font file and the code grid that both font viewers draw: the
// header, the codes of the glyphs (next_code), and draw_code_grid, which
// lays the glyphs out in cells under their column digits, each screen row
// with the labels of its two halves.
#ifndef DIC_FONTTOOLS_GAIJI_FONT_H_
#define DIC_FONTTOOLS_GAIJI_FONT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fonttools {

constexpr size_t kFontHeaderSize = 2048;

enum class FontKind { kWide, kNarrow, kRejected };

struct GaijiFont {
  FontKind kind = FontKind::kRejected;
  uint16_t start_code = 0;
  uint16_t label_offset = 0;        // 0 (wide) or 0x80 (narrow)
  const uint8_t* glyphs = nullptr;  // the file's bytes from offset 2048 on
  size_t capacity = 0;              // the tool's capacity in glyph bytes
  size_t glyph_size() const { return kind == FontKind::kWide ? 32 : 16; }
};

// The kind from header bytes 8 (width) and 9 (height).
FontKind font_kind(uint8_t width, uint8_t height);

// The code after c: c + 1, and from low byte 7Fh on to low byte 21h of the
// next code row.
uint16_t next_code(uint16_t c);

// Reads a font file into buffer[0..buffer_size) with reads of the given
// sizes one after another (a short read ends the reading; the rest stays as
// it is, zero) and tests its header. The glyph bytes are the buffer from
// 2048 on. The name is a path as platform/named_file.h reads it (a file, or
// one on an ISO 9660 image or drive). Ends the program on failure: when the
// file cannot be opened or read, "PROGRAM: NAME: REASON" on standard error
// and error "E" with a line end; "end\r\n" for a header of another kind.
GaijiFont load_font(const char* program, const std::string& name, uint8_t* buffer,
                    size_t buffer_size, const size_t* reads, size_t read_count);

// Draws one dot row of 8 pixels at (x, y), x a multiple of 8: the colour
// where a pattern bit is 1, colour 0 where it is 0 (the top bit leftmost).
using PutPattern8 = void (*)(int x, int y, int colour, uint8_t pattern);

// Draws the column digits and `rows` screen rows of cells from first_code
// on, taking glyph bytes in order from glyphs[0..available); bytes beyond
// `available` read as 0 (blank cells).
void draw_code_grid(const GaijiFont& font, uint16_t first_code, int rows, const uint8_t* glyphs,
                    size_t available, int colour, PutPattern8 put_pattern8);

// The left pixel column of cell k (0-31) of a screen row.
inline int cell_x(int k) { return k < 16 ? 48 + 16 * k : 104 + 16 * k; }

}  // namespace fonttools

#endif  // DIC_FONTTOOLS_GAIJI_FONT_H_
