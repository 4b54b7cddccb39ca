// Fuzz target: the input is a gaiji font file's first bytes and glyphs; the
// code grid is drawn from its start code for both viewers' screens (24 rows
// over a short glyph store, 14 rows in mode 70h), with no presenter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonttools/gaiji_font.h"
#include "fonttools/lister_console.h"
#include "screen/screen.h"

namespace {

void put_vga(int x, int y, int colour, uint8_t pattern) {
  (void)colour;
  screen::vga_memory_write(static_cast<uint32_t>(80 * y + x / 8), pattern);
}

void put_70(int x, int y, int colour, uint8_t pattern) {
  screen::mode70_memory_write(static_cast<uint32_t>(256 * y + x / 4), pattern & (colour | 0xFC));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fonttools::GaijiFont font;
  font.kind = data[0] & 1 ? fonttools::FontKind::kNarrow : fonttools::FontKind::kWide;
  font.label_offset = font.kind == fonttools::FontKind::kNarrow ? 0x80 : 0;
  font.start_code = static_cast<uint16_t>(data[1] << 8 | data[2]);
  // The glyph bytes in a store of exactly their size, so that a read past it
  // is seen.
  const std::vector<uint8_t> glyphs(data + 3, data + size);
  // The screen is set up once (its console font read once); each set mode
  // below starts it afresh.
  static const bool screen_ready = [] {
    screen::screen_reset();
    screen::screen_set_presenter(screen::make_null_presenter());
    return true;
  }();
  (void)screen_ready;
  fonttools::lister_console_reset();
  screen::video_set_mode(screen::kVideoModeVga);
  fonttools::draw_code_grid(font, font.start_code, 24, glyphs.data(), glyphs.size(), 15, put_vga);
  screen::video_set_mode(screen::kVideoMode70);
  fonttools::draw_code_grid(font, font.start_code, 14, glyphs.data(), glyphs.size(), 7, put_70);
  screen::video_set_mode(screen::kVideoModeText);
  return 0;
}
