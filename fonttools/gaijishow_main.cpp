// gaijishow: shows the first screen of a gaiji font on the 640 x 240 display
// of video mode 70h and ends at the next key.
#include "fonttools/gaiji_font.h"
#include "fonttools/lister_console.h"
#include "fonttools/pattern_writers.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/write_failure.h"
#include "screen/screen.h"

namespace {

using namespace fonttools;

constexpr size_t kLoadSize = 27648;  // the header and 25,600 glyph bytes
constexpr int kRows = 14;
constexpr int kColour = 7;

uint8_t load_buffer[kLoadSize];

// Direct console input until a key comes; false at end of input.
bool wait_any_key() {
  for (;;) {
    const int c = platform::dos_direct_input();
    if (c == platform::kEndOfInput) return false;
    if (c != 0) return true;
  }
}

}  // namespace

int main() {
  platform::keyboard_init();
  // Closing the window ends the viewer, as a broken pipe of its output does.
  screen::screen_set_closed_action([] { platform::dos_exit(0); });
  platform::set_broken_pipe_action([] { platform::dos_exit(1); });
  const std::string name = ask_font_name();
  const size_t reads[] = {kLoadSize};
  const GaijiFont font = load_font("gaijishow", name, load_buffer, kLoadSize, reads, 1);

  const int saved_mode = screen::video_get_mode();
  screen::video_set_mode(screen::kVideoMode70);
  screen::video_set_cursor_shape(0x2000);
  draw_code_grid(font, font.start_code, kRows, font.glyphs, font.capacity, kColour,
                 put_pattern8_70);
  wait_any_key();
  screen::video_set_mode(saved_mode);
  platform::dos_exit(0);
}
