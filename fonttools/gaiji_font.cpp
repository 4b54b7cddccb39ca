#include "fonttools/gaiji_font.h"

#include "codec/byte_order.h"
#include "fonttools/lister_console.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/named_file.h"
#include "platform/process.h"

namespace fonttools {

// Font file:
//   bytes 0-7        not read
//   byte 8           glyph width in dots: 16 (wide) or 8 (narrow)
//   byte 9           glyph height in dots: 16
//   bytes 10-11      start code, the code of the first glyph, big-endian
//   bytes 12-2047    rest of the header block, not read
//   bytes 2048-      the glyphs in code order (next_code()), without gaps:
//                    16 dot rows each, top row first, of width / 8 bytes (a
//                    wide row's first byte holds its left 8 dots); the top
//                    bit of a byte is its leftmost dot, a 1 bit an inked
//                    dot. A wide glyph takes 32 bytes, a narrow one 16.
// Any other width and height make the file a font of no kind (kRejected).

FontKind font_kind(uint8_t width, uint8_t height) {
  if (height != 16) return FontKind::kRejected;
  if (width == 16) return FontKind::kWide;
  if (width == 8) return FontKind::kNarrow;
  return FontKind::kRejected;
}

uint16_t next_code(uint16_t c) {
  c = static_cast<uint16_t>(c + 1);
  if ((c & 0xFF) == 0x7F) c = static_cast<uint16_t>(c + 0xA2);
  return c;
}

namespace {

// The file and the reason on standard error, then error "E" on a line of its
// own, and the end.
[[noreturn]] void font_file_error(const char* program, const std::string& name,
                                  const std::string& reason) {
  platform::err_printf("%s: %s: %s\n", program, name.c_str(),
                       platform::user_to_sjis(reason).c_str());
  report_error('E');
  put_string("\r\n");
  platform::dos_exit(1);
}

}  // namespace

GaijiFont load_font(const char* program, const std::string& name, uint8_t* buffer,
                    size_t buffer_size, const size_t* reads, size_t read_count) {
  platform::NamedFile file;
  if (!file.open(name)) font_file_error(program, name, file.reason());
  size_t filled = 0;
  for (size_t i = 0; i < read_count && filled < buffer_size; ++i) {
    const size_t want = reads[i] < buffer_size - filled ? reads[i] : buffer_size - filled;
    const long got = file.read(buffer + filled, want);
    if (got < 0) font_file_error(program, name, file.reason());
    filled += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < want) break;
  }
  file.close();

  GaijiFont font;
  font.kind = font_kind(buffer[8], buffer[9]);
  if (font.kind == FontKind::kRejected) {
    put_string("end\r\n");
    platform::dos_exit(1);
  }
  font.start_code = codec::read_be16(buffer + 10);
  font.label_offset = font.kind == FontKind::kNarrow ? 0x80 : 0;
  font.glyphs = buffer + kFontHeaderSize;
  font.capacity = buffer_size - kFontHeaderSize;
  return font;
}

void draw_code_grid(const GaijiFont& font, uint16_t first_code, int rows, const uint8_t* glyphs,
                    size_t available, int colour, PutPattern8 put_pattern8) {
  for (int i = 0; i < 16; ++i) {
    set_text_cursor(6 + 2 * i, 0);
    put_digit(i);
    set_text_cursor(45 + 2 * i, 0);
    put_digit(i);
  }
  const bool wide = font.kind == FontKind::kWide;
  auto byte_at = [&](size_t pos) -> uint8_t { return pos < available ? glyphs[pos] : 0; };
  uint16_t c = first_code;
  size_t pos = 0;
  for (int r = 1; r <= rows; ++r) {
    set_text_cursor(1, r);
    put_label(static_cast<uint16_t>((c + font.label_offset) & 0xFFF0));
    for (int k = c & 0x1F; k < 32; ++k) {
      if (k == 16) {
        set_text_cursor(40, r);
        put_label(static_cast<uint16_t>((c + font.label_offset) & 0xFFF0));
      }
      const int x = cell_x(k);
      for (int i = 0; i < 16; ++i) {
        put_pattern8(x, 16 * r + i, colour, byte_at(pos++));
        if (wide) put_pattern8(x + 8, 16 * r + i, colour, byte_at(pos++));
      }
      const uint16_t next = next_code(c);
      const bool row_ends = next != static_cast<uint16_t>(c + 1);  // on to the next code row
      c = next;
      if (row_ends) break;
    }
  }
}

}  // namespace fonttools
