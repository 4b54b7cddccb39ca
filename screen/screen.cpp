// The emulated display of the font tools: video memory, the VGA write path,
// the graphics teletype and the hand-over to a presenter.
#include "screen/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "screen/psf.h"

namespace screen {
namespace {

constexpr int kWidth = 640;
constexpr int kCols = 80;
constexpr int kCellHeight = 16;
constexpr size_t kSegmentBytes = 65536;
constexpr int kBytesPerVgaRow = 80;
constexpr int kBytesPer70Row = 256;
// The teletype draws text in the attribute the console uses, 07h.
constexpr int kTextColour = 7;

// The default palette of the VGA's 16 colours, and the four grey levels of
// the 2-bit display.
constexpr uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr uint32_t kGreyPalette[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

// Where the console font is looked for when DICFONT is not set: the 8 x 16
// VGA fonts of console-setup-linux, then the usual places of other
// distributions' kbd fonts.
const char* const kFontPaths[] = {
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
    "/usr/share/consolefonts/default8x16.psf.gz",
    "/usr/share/kbd/consolefonts/default8x16.psfu.gz",
    "/usr/lib/kbd/consolefonts/default8x16.psfu.gz",
};

struct Vga {
  uint8_t seq_index = 0;
  uint8_t map_mask = 0x0F;
  uint8_t gc_index = 0;
  uint8_t set_reset = 0;
  uint8_t enable_set_reset = 0;
  uint8_t data_rotate = 0;
  uint8_t read_map = 0;
  uint8_t mode = 0;
  uint8_t bit_mask = 0xFF;
  uint8_t latch[4] = {};
};

struct ScreenState {
  int mode = kVideoModeText;
  std::vector<uint8_t> planes[4];  // A000h, one 64 KB plane each
  std::vector<uint8_t> mode70;     // B000h
  Vga vga;
  int column = 0;
  int row = 0;
  bool cursor_hidden = false;
  unsigned char text[30][kCols] = {};  // what the teletype drew, for tests
  bool dirty = false;
  bool begun = false;  // the presenter has begun
  std::unique_ptr<Presenter> presenter;
  bool presenter_chosen = false;
  bool exit_hook_added = false;
  ConsoleFont font;
  bool font_tried = false;
  bool font_ok = false;
  std::vector<uint8_t> frame;  // the picture handed to the presenter
  bool cr_held = false;        // text mode: a CR that may come before an LF
  int stdout_tty = -1;         // standard output is a terminal (-1: not asked yet)
};
ScreenState state;
// What closing the window does (screen_set_closed_action); kept by
// screen_reset, as the program set it.
void (*closed_action)() = nullptr;

bool graphics() { return state.mode == kVideoModeVga || state.mode == kVideoMode70; }
int height() { return state.mode == kVideoModeVga ? 480 : 240; }
int text_rows() { return height() / kCellHeight; }

void load_console_font() {
  if (state.font_tried) return;
  state.font_tried = true;
  std::string error;
  const char* chosen = platform::env_get("DICFONT");
  if (chosen != nullptr && *chosen != '\0') {
    state.font_ok = psf_load(chosen, &state.font, &error);
    if (!state.font_ok) {
      platform::err_printf("DICFONT: %s: %s\n", chosen, error.c_str());
    }
  } else {
    for (const char* path : kFontPaths) {
      if (psf_load(path, &state.font, &error)) {
        state.font_ok = true;
        break;
      }
    }
    if (!state.font_ok) {
      platform::err_write(
          "no 8x16 console font found: install console-setup-linux or set DICFONT\n");
    }
  }
  if (state.font_ok && (state.font.width != 8 || state.font.height != kCellHeight)) {
    platform::err_printf("console font of %dx%d dots: text needs an 8x16 font\n", state.font.width,
                         state.font.height);
    state.font_ok = false;
  }
}

// The glyph that shows byte c (ASCII, or a half-width katakana); '?' for
// others.
int glyph_of(unsigned char c) {
  if (!state.font_ok) return -1;
  char32_t cp = c;
  if (c >= 0xA1 && c <= 0xDF)
    cp = 0xFF61 + (c - 0xA1);
  else if (c >= 0x80)
    cp = 0xFFFD;
  int g = state.font.glyph_for(cp);
  if (g < 0) g = state.font.glyph_for('?');
  return g;
}

// ---- Pixels ----

void put_row_vga(int x, int y, uint8_t bits, int fg, int bg) {
  const size_t offset = static_cast<size_t>(y) * kBytesPerVgaRow + x / 8;
  for (int p = 0; p < 4; ++p) {
    uint8_t v = 0;
    if ((fg >> p) & 1) v |= bits;
    if ((bg >> p) & 1) v |= static_cast<uint8_t>(~bits);
    state.planes[p][offset] = v;
  }
}

void put_row_70(int x, int y, uint8_t bits, int fg, int bg) {
  const size_t offset = static_cast<size_t>(y) * kBytesPer70Row + x / 4;
  for (int half = 0; half < 2; ++half) {
    uint8_t v = 0;
    for (int j = 0; j < 4; ++j) {
      const bool on = (bits >> (7 - (half * 4 + j))) & 1;
      v |= static_cast<uint8_t>(((on ? fg : bg) & 3) << (2 * j));
    }
    state.mode70[offset + half] = v;
  }
}

void draw_cell(int column, int row, unsigned char c) {
  state.text[row][column] = c;
  const int g = glyph_of(c);
  for (int i = 0; i < kCellHeight; ++i) {
    const uint8_t bits = g >= 0 ? state.font.row_bits(g, i)[0] : 0;
    const int y = row * kCellHeight + i;
    if (state.mode == kVideoModeVga) {
      put_row_vga(column * 8, y, bits, kTextColour, 0);
    } else {
      put_row_70(column * 8, y, bits, kTextColour, 0);
    }
  }
  state.dirty = true;
}

// The teletype's line feed: the next row, or at the last row the screen
// moves up one text row and the new row is blank.
void line_feed() {
  if (state.row + 1 < text_rows()) {
    ++state.row;
    return;
  }
  const int rows = text_rows();
  if (state.mode == kVideoModeVga) {
    const size_t shift = static_cast<size_t>(kCellHeight) * kBytesPerVgaRow;
    const size_t total = static_cast<size_t>(480) * kBytesPerVgaRow;
    for (auto& plane : state.planes) {
      std::memmove(plane.data(), plane.data() + shift, total - shift);
      std::memset(plane.data() + total - shift, 0, shift);
    }
  } else {
    const size_t shift = static_cast<size_t>(kCellHeight) * kBytesPer70Row;
    const size_t total = static_cast<size_t>(240) * kBytesPer70Row;
    std::memmove(state.mode70.data(), state.mode70.data() + shift, total - shift);
    std::memset(state.mode70.data() + total - shift, 0, shift);
  }
  std::memmove(state.text[0], state.text[1], static_cast<size_t>(rows - 1) * kCols);
  std::memset(state.text[rows - 1], ' ', kCols);
  state.dirty = true;
}

// INT 10h AH=0Eh in a graphics mode.
void graphics_teletype(unsigned char c) {
  switch (c) {
    case '\r':
      state.column = 0;
      break;
    case '\n':
      line_feed();
      break;
    case '\b':
      if (state.column > 0) --state.column;
      break;
    case 0x07:  // the bell: no sound here
      break;
    default:
      draw_cell(state.column, state.row, c);
      if (++state.column == kCols) {
        state.column = 0;
        line_feed();
      }
      break;
  }
  if (!state.cursor_hidden) state.dirty = true;
}

// ---- Presenting ----

const Frame& build_frame() {
  static Frame frame;  // the picture handed out, valid until the next build
  const int h = height();
  state.frame.assign(static_cast<size_t>(kWidth) * h, 0);
  uint8_t* px = state.frame.data();
  if (state.mode == kVideoModeVga) {
    // Eight pixels from each byte of the four planes.
    const size_t bytes = static_cast<size_t>(h) * kBytesPerVgaRow;
    for (size_t offset = 0; offset < bytes; ++offset) {
      const unsigned b0 = state.planes[0][offset], b1 = state.planes[1][offset];
      const unsigned b2 = state.planes[2][offset], b3 = state.planes[3][offset];
      uint8_t* out = px + offset * 8;
      for (int j = 0; j < 8; ++j) {
        const int bit = 7 - j;
        out[j] = static_cast<uint8_t>(((b0 >> bit) & 1) | ((b1 >> bit) & 1) << 1 |
                                      ((b2 >> bit) & 1) << 2 | ((b3 >> bit) & 1) << 3);
      }
    }
  } else {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t b = state.mode70[static_cast<size_t>(y) * kBytesPer70Row + x / 4];
        px[static_cast<size_t>(y) * kWidth + x] = (b >> (2 * (x & 3))) & 3;
      }
    }
  }
  // The text cursor, an underline in the bottom two dot rows of its cell, is
  // part of the picture shown, not of video memory.
  if (!state.cursor_hidden && state.row < text_rows() && state.column < kCols) {
    const uint8_t v = state.mode == kVideoModeVga ? kTextColour : (kTextColour & 3);
    for (int i = kCellHeight - 2; i < kCellHeight; ++i) {
      uint8_t* line = px + static_cast<size_t>(state.row * kCellHeight + i) * kWidth;
      std::fill(line + state.column * 8, line + state.column * 8 + 8, v);
    }
  }
  frame.mode = state.mode;
  frame.width = kWidth;
  frame.height = h;
  frame.pixel_aspect = state.mode == kVideoMode70 ? 2 : 1;
  frame.pixels = px;
  frame.palette = state.mode == kVideoModeVga ? kVgaPalette : kGreyPalette;
  frame.palette_size = state.mode == kVideoModeVga ? 16 : 4;
  return frame;
}

void end_presenting() {
  if (!state.begun) return;
  screen_present();
  state.begun = false;
  platform::keyboard_set_screen_hook(nullptr);
  if (state.presenter) state.presenter->end();
}

// Text mode: files and pipes get Linux line ends, so a CR written right
// before an LF is left out; on a terminal the bytes go as they are.
void text_output(unsigned char c) {
  if (state.stdout_tty < 0) state.stdout_tty = ::isatty(1) == 1 ? 1 : 0;
  const bool to_terminal = state.stdout_tty == 1;
  if (state.cr_held) {
    state.cr_held = false;
    if (c != '\n') platform::dos_direct_output('\r');
  }
  if (c == '\r' && !to_terminal) {
    state.cr_held = true;
    return;
  }
  platform::dos_direct_output(c);
}

void release_held_cr() {
  if (!state.cr_held) return;
  state.cr_held = false;
  platform::dos_direct_output('\r');
}

// The exit hook, which also runs on a fatal signal: the presenter lets go
// of the terminal or the window. Nothing is drawn or written here; the
// tools' own ends restore the text mode, which shows the last picture.
void screen_at_exit() {
  if (!state.begun) return;
  state.begun = false;
  if (state.presenter) state.presenter->end();
}

void add_screen_exit_hook() {
  if (state.exit_hook_added) return;
  state.exit_hook_added = true;
  platform::add_exit_hook(screen_at_exit);
}

// ---- The keyboard's view of the screen ----

void hook_echo(unsigned char c) { graphics_teletype(c); }
void hook_before_wait() { screen_present(); }
bool hook_has_keys() { return state.begun && state.presenter && state.presenter->has_keys(); }
int hook_read_key(bool wait) {
  for (;;) {
    const int key = state.presenter->next_key(wait ? -1 : 10);
    if (key == kPresenterClosed) {
      // Closing the window ends the tool, as it says; without its word, it
      // reads as the end of input.
      end_presenting();
      if (closed_action) closed_action();
      return platform::kEndOfInput;
    }
    if (key >= 0) return key;
    if (!wait) return 0;
  }
}
const platform::ScreenHook kHook = {hook_echo, hook_before_wait, hook_has_keys, hook_read_key};

void begin_presenting() {
  if (!state.presenter_chosen) {
    state.presenter_chosen = true;
    if (!state.presenter) state.presenter = choose_presenter();
  }
  add_screen_exit_hook();
  platform::keyboard_set_screen_hook(&kHook);
  state.begun = true;
  state.dirty = true;
  if (state.presenter) state.presenter->begin(build_frame());
}

}  // namespace

int video_get_mode() { return state.mode; }

void video_set_mode(int mode) {
  release_held_cr();
  platform::console_flush_all();
  end_presenting();
  state.mode = mode;
  state.column = 0;
  state.row = 0;
  state.cursor_hidden = false;
  state.vga = Vga{};
  std::memset(state.text, ' ', sizeof state.text);
  if (!graphics()) return;
  for (auto& plane : state.planes) plane.assign(kSegmentBytes, 0);
  state.mode70.assign(kSegmentBytes, 0);
  load_console_font();
  begin_presenting();
}

void video_set_cursor_position(int column, int row) {
  if (!graphics()) return;
  state.column = std::clamp(column, 0, kCols - 1);
  state.row = std::clamp(row, 0, text_rows() - 1);
  if (!state.cursor_hidden) state.dirty = true;
}

void video_set_cursor_shape(uint16_t cx) {
  const bool hidden = (cx & 0x2000) != 0;
  if (!graphics()) {
    platform::bios_set_cursor_shape(cx);
    return;
  }
  if (hidden != state.cursor_hidden) state.dirty = true;
  state.cursor_hidden = hidden;
}

void dos_fast_output(unsigned char c) {
  if (graphics()) {
    graphics_teletype(c);
  } else {
    add_screen_exit_hook();
    text_output(c);
  }
}

void vga_port_write(uint16_t port, uint8_t value) {
  Vga& v = state.vga;
  switch (port) {
    case 0x3C4:
      v.seq_index = value;
      break;
    case 0x3C5:
      if (v.seq_index == 2) v.map_mask = value & 0x0F;
      break;
    case 0x3CE:
      v.gc_index = value;
      break;
    case 0x3CF:
      switch (v.gc_index) {
        case 0:
          v.set_reset = value & 0x0F;
          break;
        case 1:
          v.enable_set_reset = value & 0x0F;
          break;
        case 3:
          v.data_rotate = value & 0x1F;
          break;
        case 4:
          v.read_map = value & 3;
          break;
        case 5:
          v.mode = value;
          break;
        case 8:
          v.bit_mask = value;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

uint8_t vga_memory_read(uint32_t offset) {
  if (state.mode != kVideoModeVga || offset >= kSegmentBytes) return 0;
  for (int p = 0; p < 4; ++p) state.vga.latch[p] = state.planes[p][offset];
  return state.vga.latch[state.vga.read_map];
}

void vga_memory_write(uint32_t offset, uint8_t value) {
  if (state.mode != kVideoModeVga || offset >= kSegmentBytes) return;
  const Vga& v = state.vga;
  const int rotate = v.data_rotate & 7;
  const uint8_t rotated = static_cast<uint8_t>((value >> rotate) | (value << ((8 - rotate) & 7)));
  const int write_mode = v.mode & 3;
  for (int p = 0; p < 4; ++p) {
    if (!((v.map_mask >> p) & 1)) continue;
    if (write_mode == 1) {
      state.planes[p][offset] = v.latch[p];
      continue;
    }
    uint8_t data;
    if (write_mode == 2) {
      data = (value >> p) & 1 ? 0xFF : 0x00;
    } else if ((v.enable_set_reset >> p) & 1) {
      data = (v.set_reset >> p) & 1 ? 0xFF : 0x00;
    } else {
      data = rotated;
    }
    switch ((v.data_rotate >> 3) & 3) {
      case 1:
        data &= v.latch[p];
        break;
      case 2:
        data |= v.latch[p];
        break;
      case 3:
        data ^= v.latch[p];
        break;
      default:
        break;
    }
    state.planes[p][offset] =
        static_cast<uint8_t>((data & v.bit_mask) | (v.latch[p] & ~v.bit_mask));
  }
  state.dirty = true;
}

uint8_t mode70_memory_read(uint32_t offset) {
  if (state.mode != kVideoMode70 || offset >= kSegmentBytes) return 0;
  return state.mode70[offset];
}

void mode70_memory_write(uint32_t offset, uint8_t value) {
  if (state.mode != kVideoMode70 || offset >= kSegmentBytes) return;
  state.mode70[offset] = value;
  state.dirty = true;
}

void screen_present() {
  if (!state.begun || !state.dirty) return;
  state.dirty = false;
  if (state.presenter) state.presenter->present(build_frame());
}

void screen_reset() {
  platform::keyboard_set_screen_hook(nullptr);
  const bool hook = state.exit_hook_added;
  state = ScreenState{};
  state.exit_hook_added = hook;
  std::memset(state.text, ' ', sizeof state.text);
}

void screen_set_closed_action(void (*action)()) { closed_action = action; }

void screen_set_presenter(std::unique_ptr<Presenter> presenter) {
  state.presenter = std::move(presenter);
  state.presenter_chosen = true;
}

int screen_pixel(int x, int y) {
  if (!graphics() || x < 0 || x >= kWidth || y < 0 || y >= height()) return 0;
  if (state.mode == kVideoModeVga) {
    const size_t offset = static_cast<size_t>(y) * kBytesPerVgaRow + x / 8;
    int v = 0;
    for (int p = 0; p < 4; ++p) v |= ((state.planes[p][offset] >> (7 - (x & 7))) & 1) << p;
    return v;
  }
  return (state.mode70[static_cast<size_t>(y) * kBytesPer70Row + x / 4] >> (2 * (x & 3))) & 3;
}

unsigned char screen_text_at(int column, int row) {
  if (column < 0 || column >= kCols || row < 0 || row >= 30) return ' ';
  return state.text[row][column];
}

int screen_cursor_column() { return state.column; }
int screen_cursor_row() { return state.row; }

}  // namespace screen
