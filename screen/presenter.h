// Presenters show the emulated graphics screen (screen.h) to the user: in a
// window, in the terminal, as PNG files, or not at all. One is chosen at
// start from DICSCREEN (window, terminal, png:PATTERN, none) or, without it,
// automatically (a window when there is a display, else the terminal).
//
// The screen calls begin() when a graphics mode is set, present() whenever
// the picture may have changed and before every wait for a key, and end()
// when the text mode is restored or the program ends. A presenter that has
// keys of its own (a window) hands them out as BIOS keystroke words, so the
// viewers read the same words from a window as from the terminal.
#ifndef DIC_SCREEN_PRESENTER_H_
#define DIC_SCREEN_PRESENTER_H_

#include <cstdint>
#include <memory>
#include <string>

namespace screen {

// One picture of the screen: one byte per pixel holding its pixel value
// (0-15 in mode 12h, 0-3 in mode 70h), rows top to bottom.
struct Frame {
  int mode = 0;                       // video mode number (0x12, 0x70)
  int width = 0;                      // 640
  int height = 0;                     // 480 or 240
  int pixel_aspect = 1;               // 2: each pixel is twice as tall as wide (mode 70h)
  const uint8_t* pixels = nullptr;    // width * height pixel values
  const uint32_t* palette = nullptr;  // 0xRRGGBB for each pixel value
  int palette_size = 0;               // 16 or 4
};

// What next_key() returns besides a keystroke word.
constexpr int kNoKeyYet = -1;         // nothing typed within the timeout
constexpr int kPresenterClosed = -2;  // the user closed the window: end the tool

class Presenter {
 public:
  virtual ~Presenter() = default;
  // A graphics mode is set; the frame that follows has its size.
  virtual void begin(const Frame& first) = 0;
  virtual void present(const Frame& frame) = 0;
  // Back to text: the terminal (or the window) is released.
  virtual void end() = 0;
  // True when keys come from the presenter (a window) rather than from
  // standard input.
  virtual bool has_keys() const { return false; }
  // Waits up to timeout_ms (negative: for ever) for a key typed into the
  // presenter: a BIOS keystroke word, kNoKeyYet or kPresenterClosed.
  virtual int next_key(int timeout_ms) {
    (void)timeout_ms;
    return kNoKeyYet;
  }
};

// The presenters. Each factory returns nullptr when its presenter cannot
// work here (no display for a window, no terminal, ...).
std::unique_ptr<Presenter> make_window_presenter();    // SDL2
std::unique_ptr<Presenter> make_terminal_presenter();  // kitty, sixel or blocks
// The terminal presenter with its picture form chosen: kAsk finds it by
// asking the terminal (DICSCREEN=terminal); the others force it
// (DICSCREEN=terminal:blocks, terminal:sixel, terminal:kitty).
enum class TerminalGraphics { kAsk, kBlocks, kSixel, kKitty };
std::unique_ptr<Presenter> make_terminal_presenter(TerminalGraphics graphics);
std::unique_ptr<Presenter> make_png_presenter(const std::string& pattern);
std::unique_ptr<Presenter> make_null_presenter();

// The presenter that DICSCREEN names, or the automatic choice (a window,
// else the terminal, else none). An unknown value, or a named presenter
// that cannot work here, is reported on standard error and gives the
// automatic choice.
std::unique_ptr<Presenter> choose_presenter();

}  // namespace screen

#endif  // DIC_SCREEN_PRESENTER_H_
