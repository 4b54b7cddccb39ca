// gaijiview: shows a gaiji font page by page on the VGA screen of mode 12h,
// nine pages of 752 glyphs, each page chosen at a prompt.
#include <new>

#include "fonttools/gaiji_font.h"
#include "fonttools/lister_console.h"
#include "fonttools/page_number.h"
#include "fonttools/pattern_writers.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/write_failure.h"
#include "screen/screen.h"

namespace {

using namespace fonttools;

constexpr size_t kStoreSize = 216576;  // 9 pages of 752 wide glyphs
constexpr int kRows = 24;
constexpr int kColour = 15;

// The graphics controller's default write state.
void restore_write_state() {
  vga_register(0x3CE, 0, 0x0F);
  vga_register(0x3CE, 1, 0);
  vga_register(0x3CE, 8, 0xFF);
}

}  // namespace

int main() {
  platform::keyboard_init();
  // Closing the window ends the viewer, as a broken pipe of its output does.
  screen::screen_set_closed_action([] { platform::dos_exit(0); });
  platform::set_broken_pipe_action([] { platform::dos_exit(1); });
  // The header block and the glyph store after it, zero at start.
  uint8_t* buffer = new (std::nothrow) uint8_t[kFontHeaderSize + kStoreSize]();
  if (buffer == nullptr) {
    put_string(" error ");
    platform::dos_exit(1);
  }
  const std::string name = ask_font_name();
  const size_t reads[] = {kFontHeaderSize, 32768, 32768, 32768, 32768, 32768, 32768, 19968};
  const GaijiFont font = load_font("gaijiview", name, buffer, kFontHeaderSize + kStoreSize, reads,
                                   sizeof reads / sizeof reads[0]);
  const size_t page_size = 752 * font.glyph_size();

  const int saved_mode = screen::video_get_mode();
  screen::video_set_mode(screen::kVideoModeVga);
  vga_register(0x3C4, 2, 0x0F);
  int16_t p = 0;
  for (;;) {
    const size_t from = static_cast<size_t>(p) * page_size;
    draw_code_grid(font, static_cast<uint16_t>(font.start_code + 0x800 * p), kRows,
                   font.glyphs + from, font.capacity - from, kColour, put_pattern8_vga);
    restore_write_state();
    int16_t n = 0;
    if (!ask_page_number(p, &n)) break;  // end of input
    p = page_after(p, n);
    if (p < 0) break;
  }
  screen::video_set_mode(saved_mode);
  platform::dos_exit(0);
}
