// The terminal presenter: the screen shown in the terminal's alternate
// screen, as kitty graphics or sixel where the terminal has them, else in
// half-block characters, fitted to the terminal's size at each present.
//
// The terminal is asked once, at the first begin(): the kitty graphics query,
// the text area's size in pixels, then the device attributes, which every
// terminal answers; the answers are read from the terminal for at most
// kAnswerTimeoutMs.
//
// Half blocks (U+2580 with a foreground and a background colour) are the
// character form because each cell then shows two pixels in their exact
// colours, whatever colours meet there, with every terminal font; the two
// pixels of a cell are about square. Quadrant and sextant characters give
// more pixels per cell, but only two colours per cell and pixels that are
// not square, and many fonts lack the sextants: glyphs of a grid would come
// out distorted. The half block is a UTF-8 character: a terminal of another
// charset (EUC-JP, CP932: neither has it) gets each pixel as two spaces in
// its colour, square too, with twice the cells across and down.
//
// The terminal is restored (colours, cursor, main screen) by end(), and by an
// exit hook that runs at exit and from the fatal-signal handlers of
// terminal.h, with write() only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/write_failure.h"
#include "screen/inline_picture.h"
#include "screen/presenter.h"
#include "screen/presenter_parts.h"

namespace screen {
namespace {

constexpr int kAnswerTimeoutMs = 500;
constexpr int kKittyImageId = 1;
constexpr char kNoRoom[] = "Terminal too small for the picture";

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kLeaveScreenKitty[] = "\x1b_Ga=d,d=A,q=2\x1b\\\x1b[0m\x1b[?25h\x1b[?1049l";

// What the exit hook needs; read from signal handlers.
struct TerminalScreenState {
  int fd = STDOUT_FILENO;
  volatile sig_atomic_t on_screen = 0;  // in the alternate screen
  volatile sig_atomic_t kitty = 0;      // kitty images may be shown
  volatile sig_atomic_t suspended = 0;  // left for a stop (Ctrl+Z), to come back
  // The whole picture as drawn, for drawing it again after a stop; valid
  // while redraw_ready is set.
  const char* volatile redraw_data = nullptr;
  volatile size_t redraw_size = 0;
  volatile sig_atomic_t redraw_ready = 0;
  bool hook_added = false;
};
TerminalScreenState screen_state;

// 0, or the errno of the write that failed (the rest is lost).
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// Exit hook: leaves the alternate screen and puts back the modes of a query
// cut short. Async-signal-safe.
void restore_terminal_screen() {
  platform::terminal_end_quiet();
  if (screen_state.on_screen) {
    screen_state.on_screen = 0;
    if (screen_state.kitty) {
      write_all(screen_state.fd, kLeaveScreenKitty, sizeof kLeaveScreenKitty - 1);
    } else {
      write_all(screen_state.fd, kLeaveScreen, sizeof kLeaveScreen - 1);
    }
  }
}

// Stop hook (SIGTSTP): the shell gets the main screen back.
void leave_screen_for_stop() {
  if (!screen_state.on_screen) return;
  restore_terminal_screen();
  screen_state.suspended = 1;
}

// Continue hook (SIGCONT): back in the foreground, the alternate screen and
// the picture as it was.
void enter_screen_after_stop() {
  if (!screen_state.suspended || tcgetpgrp(screen_state.fd) != getpgrp()) return;
  screen_state.suspended = 0;
  screen_state.on_screen = 1;
  write_all(screen_state.fd, kEnterScreen, sizeof kEnterScreen - 1);
  if (screen_state.redraw_ready) {
    write_all(screen_state.fd, screen_state.redraw_data, screen_state.redraw_size);
  }
}

void add_restore_hooks() {
  if (screen_state.hook_added) return;
  screen_state.hook_added = true;
  platform::add_exit_hook(restore_terminal_screen);
  std::atexit(restore_terminal_screen);
  platform::terminal_watch_signals();
  platform::terminal_on_suspend(leave_screen_for_stop, enter_screen_after_stop);
}

// Asks the terminal what graphics it has. Blocks when it does not answer.
TerminalAnswer ask_terminal() {
  TerminalAnswer answer;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return answer;
  // A background job would be stopped for setting the modes or reading.
  if (tcgetpgrp(fd) != getpgrp()) {
    ::close(fd);
    return answer;
  }
  // The answers must be neither echoed nor held for a line end.
  platform::terminal_begin_quiet(fd);
  write_all(fd, kGraphicsQuery, std::strlen(kGraphicsQuery));
  std::string got;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  for (;;) {
    answer = parse_terminal_answer(got);
    if (answer.complete || got.size() > 4096) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  platform::terminal_end_quiet();
  ::close(fd);
  return answer;
}

ColourDepth colour_depth() {
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::kTrue;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr) {
    const size_t n = std::strlen(term);
    if (n >= 7 && std::strcmp(term + n - 7, "-direct") == 0) return ColourDepth::kTrue;
  }
  return ColourDepth::k256;
}

// What the size notice says when the picture is reduced: the size that
// shows every pixel. Short enough for an 80-column line.
std::string size_notice(const char* unit, int need_w, int need_h, int have_w, int have_h,
                        int down) {
  return platform::string_printf(
      "Too small for every pixel: needs %dx%d %s, has %dx%d (shown at 1/%d)", need_w, need_h, unit,
      have_w, have_h, down);
}

class TerminalPresenter : public Presenter {
 public:
  explicit TerminalPresenter(TerminalGraphics graphics) : graphics_(graphics) {}
  ~TerminalPresenter() override { end(); }

  void begin(const Frame& first) override {
    if (!asked_) {
      asked_ = true;
      add_restore_hooks();
      if (graphics_ == TerminalGraphics::kAsk || graphics_ == TerminalGraphics::kSixel ||
          graphics_ == TerminalGraphics::kKitty) {
        answer_ = ask_terminal();
      }
      if (graphics_ == TerminalGraphics::kAsk) {
        graphics_ = answer_.kitty   ? TerminalGraphics::kKitty
                    : answer_.sixel ? TerminalGraphics::kSixel
                                    : TerminalGraphics::kBlocks;
      }
      depth_ = colour_depth();
      // The half block is written in UTF-8: another charset (EUC-JP, CP932)
      // has none, and gets coloured spaces.
      halves_ = platform::user_charset_is_utf8();
    }
    if (!screen_state.on_screen) {
      platform::console_flush_all();
      screen_state.kitty = graphics_ == TerminalGraphics::kKitty;
      screen_state.on_screen = 1;
      write_all(screen_state.fd, kEnterScreen, sizeof kEnterScreen - 1);
      forget_picture();
    }
    present(first);
  }

  void present(const Frame& frame) override {
    if (!screen_state.on_screen) return;
    struct winsize size = {};
    if (::ioctl(screen_state.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
      size.ws_col = 80;
      size.ws_row = 24;
    }
    const int cols = size.ws_col;
    const int rows = size.ws_row;
    std::string out;
    if (cols != cols_ || rows != rows_) {
      // A new size: everything is drawn afresh on a clear screen.
      forget_picture();
      cols_ = cols;
      rows_ = rows;
      out += "\x1b[0m\x1b[2J";
    }
    std::string notice;
    if (graphics_ == TerminalGraphics::kBlocks) {
      draw_blocks(frame, cols, rows, out, notice);
    } else {
      int px_w = size.ws_xpixel;
      int px_h = size.ws_ypixel;
      if (px_w == 0 || px_h == 0) {
        px_w = answer_.pixel_width;
        px_h = answer_.pixel_height;
      }
      if (px_w <= 0 || px_h <= 0) {
        // Unknown: cells of 8 x 16 pixels, small enough for most fonts.
        px_w = cols * 8;
        px_h = rows * 16;
      }
      draw_pixels(frame, cols, rows, px_w, px_h, out, notice);
    }
    if (notice != notice_) {
      notice_ = notice;
      out += "\x1b[";
      out += std::to_string(rows);
      out += ";1H\x1b[0m\x1b[2K";
      out.append(notice, 0, std::min(notice.size(), static_cast<size_t>(cols)));
    }
    if (!out.empty()) {
      platform::console_flush_all();
      if (const int error = write_all(screen_state.fd, out.data(), out.size()))
        platform::report_write_failure("standard output", error);
      keep_for_redraw();
    }
  }

  void end() override {
    screen_state.suspended = 0;
    if (!screen_state.on_screen) return;
    platform::console_flush_all();
    restore_terminal_screen();
    forget_picture();
  }

 private:
  // Keeps the bytes that draw the whole picture as it stands, for the
  // continue hook.
  void keep_for_redraw() {
    screen_state.redraw_ready = 0;
    redraw_.clear();
    for (const std::string& row : rows_drawn_) redraw_ += row;
    if (image_drawn_) redraw_ += image_bytes_;
    if (!notice_.empty()) {
      redraw_ += "\x1b[" + std::to_string(rows_) + ";1H\x1b[0m\x1b[2K";
      redraw_.append(notice_, 0, std::min(notice_.size(), static_cast<size_t>(cols_)));
    }
    screen_state.redraw_data = redraw_.data();
    screen_state.redraw_size = redraw_.size();
    screen_state.redraw_ready = 1;
  }

  void forget_picture() {
    screen_state.redraw_ready = 0;
    rows_drawn_.clear();
    image_drawn_ = false;
    notice_.clear();
    cols_ = rows_ = -1;
  }

  // Half blocks, two pixels per cell, or, where the user's charset has no
  // half block, two coloured spaces per pixel; the picture centred.
  void draw_blocks(const Frame& frame, int cols, int rows, std::string& out, std::string& notice) {
    const int width = frame.width;
    const int height = frame_square_height(frame);
    // The cells a pixel takes across, and the pixels a cell holds down.
    const int cells_across = halves_ ? 1 : 2;
    const int pixels_down = halves_ ? 2 : 1;
    auto text_rows_of = [&](int h) { return (h + pixels_down - 1) / pixels_down; };
    Fit fit = choose_fit(width, height, cols / cells_across, rows * pixels_down, true);
    if (fit.reduced()) {
      // The last row is kept for the notice.
      fit = choose_fit(width, height, cols / cells_across, (rows - 1) * pixels_down, true);
      notice =
          size_notice("cells", width * cells_across, text_rows_of(height), cols, rows, fit.down);
    }
    const int usable_rows = fit.reduced() ? rows - 1 : rows;
    if (fit.width * cells_across > cols || text_rows_of(fit.height) > usable_rows) {
      // No room at all (a terminal of one row): only the notice.
      notice = kNoRoom;
      rows_drawn_.clear();
      return;
    }
    const Picture picture = fit_frame(frame, fit);
    const int text_rows = text_rows_of(picture.height);
    const int top = 1 + std::max(0, (usable_rows - text_rows) / 2);
    const int left = 1 + std::max(0, (cols - picture.width * cells_across) / 2);
    std::vector<std::string> lines = halves_ ? render_half_blocks(picture, depth_, top, left)
                                             : render_colour_spaces(picture, depth_, top, left);
    if (lines.size() != rows_drawn_.size()) rows_drawn_.assign(lines.size(), std::string());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == rows_drawn_[i]) continue;
      out += lines[i];
      rows_drawn_[i] = std::move(lines[i]);
    }
  }

  // Sixel or kitty graphics: pixels, the picture centred on whole cells.
  void draw_pixels(const Frame& frame, int cols, int rows, int px_w, int px_h, std::string& out,
                   std::string& notice) {
    const int cell_w = std::max(1, px_w / cols);
    const int cell_h = std::max(1, px_h / rows);
    // The last row stays free: an image that reaches it would scroll the
    // screen, and the notice goes there.
    int avail_w = cols * cell_w;
    int avail_h = (rows - 1) * cell_h;
    if (graphics_ == TerminalGraphics::kSixel && answer_.sixel_max_width > 0) {
      // A larger image would not be shown at all.
      avail_w = std::min(avail_w, answer_.sixel_max_width);
      avail_h = std::min(avail_h, answer_.sixel_max_height);
    }
    const int width = frame.width;
    const int height = frame_square_height(frame);
    const Fit fit = choose_fit(width, height, avail_w, avail_h, true);
    if (fit.reduced()) {
      notice = size_notice("pixels", width, height, avail_w, avail_h, fit.down);
    }
    if (fit.width > avail_w || fit.height > avail_h) {
      notice = kNoRoom;
      image_drawn_ = false;
      return;
    }
    Picture picture = fit_frame(frame, fit);
    const int img_cols = (picture.width + cell_w - 1) / cell_w;
    const int img_rows = (picture.height + cell_h - 1) / cell_h;
    const int top = 1 + std::max(0, (rows - 1 - img_rows) / 2);
    const int left = 1 + std::max(0, (cols - img_cols) / 2);
    if (image_drawn_ && top == image_top_ && left == image_left_ && picture.width == image_.width &&
        picture.height == image_.height && picture.values == image_.values &&
        picture.palette == image_.palette) {
      return;
    }
    image_bytes_ = "\x1b[" + std::to_string(top) + ";" + std::to_string(left) + "H";
    image_bytes_ += graphics_ == TerminalGraphics::kKitty ? encode_kitty(picture, kKittyImageId)
                                                          : encode_sixel(picture);
    out += image_bytes_;
    image_ = std::move(picture);
    image_top_ = top;
    image_left_ = left;
    image_drawn_ = true;
  }

  TerminalGraphics graphics_;
  bool asked_ = false;
  TerminalAnswer answer_;
  ColourDepth depth_ = ColourDepth::k256;
  bool halves_ = true;  // half blocks, else coloured spaces
  int cols_ = -1;
  int rows_ = -1;
  std::vector<std::string> rows_drawn_;  // the block rows on screen
  bool image_drawn_ = false;             // image_ is on screen
  Picture image_;
  std::string image_bytes_;  // the bytes that drew image_
  int image_top_ = 0;
  int image_left_ = 0;
  std::string notice_;  // the notice on screen
  std::string redraw_;  // keep_for_redraw()
};

}  // namespace

std::unique_ptr<Presenter> make_terminal_presenter(TerminalGraphics graphics) {
  if (isatty(STDOUT_FILENO) != 1) return nullptr;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return nullptr;
  return std::make_unique<TerminalPresenter>(graphics);
}

std::unique_ptr<Presenter> make_terminal_presenter() {
  return make_terminal_presenter(TerminalGraphics::kAsk);
}

TerminalAnswer query_terminal_graphics() { return ask_terminal(); }

}  // namespace screen
