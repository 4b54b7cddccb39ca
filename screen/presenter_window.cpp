// The window presenter (SDL2): the screen in a window of its own, enlarged
// by the largest whole factor that fits the display, mode 70h line-doubled.
// The keys typed into the window are handed out as BIOS keystroke words;
// closing the window is reported by next_key() as kPresenterClosed.
//
// The window keeps a copy of the last frame, so it repaints itself whenever
// the window system asks (while events are read: at each present and while
// waiting for a key).
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/process.h"
#include "screen/presenter.h"
#include "screen/presenter_parts.h"

namespace screen {
namespace {

// Keys typed and not yet asked for; more are dropped, as a full BIOS buffer
// drops them.
constexpr size_t kMaxQueuedKeys = 64;

// Room left around the window on the display for its frame and title bar
// when the window system does not tell.
constexpr int kFrameAllowance = 32;

// Set by the exit hook, which also runs from the fatal-signal handlers: the
// window is then left to go with the process (no SDL call is safe there).
volatile sig_atomic_t window_exiting = 0;
bool window_hook_added = false;

void window_at_exit() { window_exiting = 1; }

class WindowPresenter : public Presenter {
 public:
  explicit WindowPresenter(SDL_Window* window) : window_(window) {}

  ~WindowPresenter() override {
    if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void begin(const Frame& first) override {
    if (window_exiting) return;
    // Added here, after the hooks of whoever shows the screen, so that it
    // runs before theirs.
    if (!window_hook_added) {
      window_hook_added = true;
      platform::add_exit_hook(window_at_exit);
    }
    take(first);
    const int width = std::max(1, width_);
    const int height = std::max(1, height_ * aspect_);
    // The largest whole factor that fits the display's usable area, less the
    // window's frame.
    SDL_Rect usable = {0, 0, width, height};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
      SDL_GetDisplayBounds(display, &usable);
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
      top = kFrameAllowance;
    }
    const Fit fit =
        choose_fit(width, height, usable.w - left - right, usable.h - top - bottom, false);
    scale_ = std::max(1, fit.up);
    const int window_w = width * scale_;
    const int window_h = height * scale_;
    const int x = usable.x + std::max(0, (usable.w - window_w) / 2);
    const int y = usable.y + std::max(top, (usable.h - window_h) / 2);
    int now_w = 0, now_h = 0;
    SDL_GetWindowSize(window_, &now_w, &now_h);
    if (now_w != window_w || now_h != window_h) {
      // A window made afresh at its size and place: some window systems put
      // a window that is moved after it was made back where it was made.
      SDL_Window* window = SDL_CreateWindow(SDL_GetWindowTitle(window_), x, y, window_w, window_h,
                                            SDL_WINDOW_HIDDEN);
      if (window != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = window;
      } else {
        SDL_SetWindowSize(window_, window_w, window_h);
      }
    }
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    shown_ = true;
    paint();
    read_events(0);
  }

  void present(const Frame& frame) override {
    if (window_exiting) return;
    take(frame);
    if (shown_) paint();
    read_events(0);
  }

  void end() override {
    if (!shown_ || window_exiting) return;
    shown_ = false;
    SDL_HideWindow(window_);
    read_events(0);
  }

  bool has_keys() const override { return true; }

  int next_key(int timeout_ms) override {
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      if (!keys_.empty()) {
        const int word = keys_.front();
        keys_.pop_front();
        return word;
      }
      if (closed_) return kPresenterClosed;
      int wait = -1;
      if (timeout_ms >= 0) {
        const uint32_t spent = SDL_GetTicks() - start;
        if (spent >= static_cast<uint32_t>(timeout_ms)) return kNoKeyYet;
        wait = timeout_ms - static_cast<int>(spent);
      }
      read_events(wait);
    }
  }

 private:
  // Keeps a copy of the frame, so that the window can repaint at any time.
  void take(const Frame& frame) {
    width_ = std::max(0, frame.width);
    height_ = std::max(0, frame.height);
    aspect_ = std::max(1, frame.pixel_aspect);
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (frame.pixels != nullptr) {
      pixels_.assign(frame.pixels, frame.pixels + count);
    } else {
      pixels_.assign(count, 0);
    }
    frame_.mode = frame.mode;
    frame_.width = width_;
    frame_.height = height_;
    frame_.pixel_aspect = aspect_;
    frame_.pixels = pixels_.data();
    if (frame.palette != nullptr && frame.palette_size > 0) {
      palette_.assign(frame.palette, frame.palette + std::min(frame.palette_size, 256));
    } else {
      palette_.clear();
    }
    frame_.palette = palette_.empty() ? nullptr : palette_.data();
    frame_.palette_size = static_cast<int>(palette_.size());
    painted_ = false;
  }

  // Draws the frame, enlarged, into the window, centred on black when the
  // window system made the window another size.
  void paint() {
    if (!painted_) {
      Fit fit;
      fit.up = scale_;
      const Picture picture = fit_frame(frame_, fit);
      if (canvas_ == nullptr || canvas_->w != picture.width || canvas_->h != picture.height) {
        if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
        canvas_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, picture.width),
                                                 std::max(1, picture.height), 32,
                                                 SDL_PIXELFORMAT_XRGB8888);
        if (canvas_ == nullptr) return;
      }
      std::vector<uint32_t> colours(256, 0);
      for (size_t i = 0; i < picture.palette.size(); ++i) colours[i] = picture.palette[i];
      SDL_LockSurface(canvas_);
      for (int y = 0; y < picture.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(canvas_->pixels) +
                                                    static_cast<size_t>(y) * canvas_->pitch);
        const uint8_t* values = picture.values.data() + static_cast<size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) row[x] = colours[values[x]];
      }
      SDL_UnlockSurface(canvas_);
      painted_ = true;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || canvas_ == nullptr) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect place = {(surface->w - canvas_->w) / 2, (surface->h - canvas_->h) / 2, canvas_->w,
                      canvas_->h};
    SDL_BlitSurface(canvas_, nullptr, surface, &place);
    SDL_UpdateWindowSurface(window_);
  }

  void queue_key(uint16_t word) {
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back(word);
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          closed_ = true;
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // The window system chose another size (a tiling window manager,
          // a maximised window): the largest whole factor that fits it.
          const int width = std::max(1, width_);
          const int height = std::max(1, height_ * aspect_);
          const int scale =
              std::max(1, std::min(event.window.data1 / width, event.window.data2 / height));
          if (scale != scale_) {
            scale_ = scale;
            painted_ = false;
          }
          if (shown_) paint();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_RESTORED) {
          if (shown_) paint();
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode sym = event.key.keysym.sym;
        const uint16_t word = window_key_word(sym, event.key.keysym.mod);
        // A printable key that gave its word (Alt+a, say) may still type its
        // character; that character is not a key of its own.
        drop_text_ = word != 0 && sym >= 0x20 && sym < 0x7F;
        if (word != 0) queue_key(word);
        break;
      }
      case SDL_TEXTINPUT: {
        const bool drop = drop_text_ && event.text.text[0] != '\0' &&
                          static_cast<unsigned char>(event.text.text[0]) < 0x80 &&
                          event.text.text[1] == '\0';
        drop_text_ = false;
        if (drop) break;
        for (uint16_t word : window_text_words(event.text.text)) queue_key(word);
        break;
      }
      default:
        break;
    }
  }

  // Handles the events there are, waiting up to wait_ms (-1: for ever) for
  // the first one.
  void read_events(int wait_ms) {
    SDL_Event event;
    bool got = wait_ms == 0  ? SDL_PollEvent(&event) != 0
               : wait_ms < 0 ? SDL_WaitEvent(&event) != 0
                             : SDL_WaitEventTimeout(&event, wait_ms) != 0;
    while (got) {
      handle(event);
      got = SDL_PollEvent(&event) != 0;
    }
  }

  SDL_Window* window_;
  SDL_Surface* canvas_ = nullptr;  // the frame enlarged, in the window's colours
  bool painted_ = false;           // canvas_ holds the frame
  bool shown_ = false;
  bool closed_ = false;
  bool drop_text_ = false;
  int scale_ = 1;
  int width_ = 0;
  int height_ = 0;
  int aspect_ = 1;
  Frame frame_;
  std::vector<uint8_t> pixels_;
  std::vector<uint32_t> palette_;
  std::deque<uint16_t> keys_;
};

// The window's title: the program's name.
const char* program_name() {
  const char* name = program_invocation_short_name;
  return name != nullptr && *name != '\0' ? name : "dic";
}

}  // namespace

std::unique_ptr<Presenter> make_window_presenter() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return nullptr;
  }
  // The terminal's signal handlers (terminal.h) restore the terminal and end
  // the program; SDL's own would turn SIGINT and SIGTERM into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  SDL_Window* window = SDL_CreateWindow(program_name(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<WindowPresenter>(window);
}

}  // namespace screen
