// The pure parts of the window and terminal presenters, kept apart from the
// devices so that tests can check them byte for byte: how a picture is
// fitted into a space, the picture at that size, its forms for a terminal
// (half-block characters, sixel, kitty graphics), the reading of the
// terminal's answers to the graphics queries, and the window's keys as BIOS
// keystroke words.
#ifndef DIC_SCREEN_PRESENTER_PARTS_H_
#define DIC_SCREEN_PRESENTER_PARTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/presenter.h"

namespace screen {

// How a picture of width × height square pixels is fitted into a space of
// avail_w × avail_h: enlarged by the largest whole factor that fits (up,
// at least 1), or, when even its own size does not fit and reducing is
// allowed, reduced by the smallest whole divisor that fits (down >= 2).
struct Fit {
  int up = 1;
  int down = 1;
  int width = 0;  // the fitted picture's size
  int height = 0;
  bool reduced() const { return down > 1; }
};
Fit choose_fit(int width, int height, int avail_w, int avail_h, bool allow_reduce);

// A frame as square pixels: its rows repeated pixel_aspect times (mode 70h
// is line-doubled), then enlarged or reduced as fit says. Reduction keeps
// thin strokes: a reduced pixel takes the commonest non-zero value of the
// pixels it stands for, and 0 only when they are all 0.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;    // width * height pixel values
  std::vector<uint32_t> palette;  // 0xRRGGBB per value; at least 1 entry
  uint32_t colour(int x, int y) const;
};
Picture fit_frame(const Frame& frame, const Fit& fit);
// The frame's size in square pixels (height × pixel_aspect).
int frame_square_height(const Frame& frame);

// Colour forms for the block characters.
enum class ColourDepth : uint8_t { kTrue, k256 };
// The xterm 256-colour index (16-255, never the themed 0-15) nearest to a
// colour.
int nearest_xterm256(uint32_t rgb);

// The picture in upper-half-block characters (U+2580): each character cell
// shows two pixels, the upper one as the foreground colour and the lower
// one as the background colour. One string per text row, each beginning
// with the cursor moved to (top + row, left), 1-based; colours are reset at
// the end of each row.
std::vector<std::string> render_half_blocks(const Picture& picture, ColourDepth depth, int top,
                                            int left);

// The picture in coloured spaces, for a terminal whose charset has no
// half-block character: each pixel two spaces in its colour as the
// background (two cells are about square), one text row per pixel row,
// each beginning with the cursor moved to (top + row, left), 1-based, and
// ending with the colours reset.
std::vector<std::string> render_colour_spaces(const Picture& picture, ColourDepth depth, int top,
                                              int left);

// The picture as one sixel image (DCS q ... ST), with a colour register per
// palette entry.
std::string encode_sixel(const Picture& picture);

// The picture as kitty graphics commands that transmit and show it as
// image `id` at the cursor (24-bit RGB, zlib-compressed, base64 in chunks of
// 4096), replacing an earlier image of that id, with no reply asked for and
// the cursor left where it is.
std::string encode_kitty(const Picture& picture, int id);

// The queries sent to find the terminal's graphics: kitty graphics, the text
// area's size in pixels (XTWINOPS 14), the largest sixel image (XTSMGRAPHICS),
// then primary device attributes, which every terminal answers, so its answer
// marks the end of the answers.
extern const char kGraphicsQuery[];

// What the terminal answered. complete: the device attributes came.
struct TerminalAnswer {
  bool complete = false;
  bool kitty = false;   // the kitty graphics query was answered OK
  bool sixel = false;   // the device attributes list 4
  int pixel_width = 0;  // of the text area, 0 when not said
  int pixel_height = 0;
  int sixel_max_width = 0;  // the largest sixel image, 0 when not said
  int sixel_max_height = 0;
};
TerminalAnswer parse_terminal_answer(std::string_view bytes);

// The window's keys. The keystroke word of a key pressed (an SDL keycode and
// SDL modifier state), or 0 when the key gives no word of its own: a
// printable key without Ctrl or Alt, whose character comes as text input, a
// modifier key, a combination the PC keyboard lacks.
uint16_t window_key_word(int32_t keycode, uint16_t mods);
// The keystroke words of text typed (UTF-8): ASCII characters with the scan
// code of their key; other characters in Shift-JIS, one word per byte with
// scan code 0.
std::vector<uint16_t> window_text_words(std::string_view utf8);

}  // namespace screen

#endif  // DIC_SCREEN_PRESENTER_PARTS_H_
