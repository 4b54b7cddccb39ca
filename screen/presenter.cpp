/*
 * Chooses how the screen is shown, in two stages. The value of DICSCREEN is matched first, and a
 * name that is unknown or whose factory gives nothing leaves the pointer empty. The fallbacks then
 * run in order, window, terminal and null, each tried only while the pointer is still empty.
 */
#include "screen/presenter.h"

#include <cstdlib>
#include <cstring>

#include "platform/console.h"

namespace screen {

namespace {

// DICSCREEN=none: the picture is kept in memory only.
class NullPresenter : public Presenter {
 public:
  void begin(const Frame&) override {}
  void present(const Frame&) override {}
  void end() override {}
};

}  // namespace

std::unique_ptr<Presenter> make_null_presenter() { return std::make_unique<NullPresenter>(); }

std::unique_ptr<Presenter> choose_presenter() {
  const char* value = std::getenv("DICSCREEN");
  std::unique_ptr<Presenter> chosen;
  // A DICSCREEN set to nothing counts as unset and goes to the automatic choice without a message.
  if (value != nullptr && *value != '\0') {
    bool known = true;
    if (std::strcmp(value, "window") == 0) {
      chosen = make_window_presenter();
    } else if (std::strcmp(value, "terminal") == 0) {
      chosen = make_terminal_presenter(TerminalGraphics::kAsk);
    } else if (std::strcmp(value, "terminal:blocks") == 0) {
      chosen = make_terminal_presenter(TerminalGraphics::kBlocks);
    } else if (std::strcmp(value, "terminal:sixel") == 0) {
      chosen = make_terminal_presenter(TerminalGraphics::kSixel);
    } else if (std::strcmp(value, "terminal:kitty") == 0) {
      chosen = make_terminal_presenter(TerminalGraphics::kKitty);
    } else if (std::strncmp(value, "png:", 4) == 0) {
      chosen = make_png_presenter(value + 4);
    } else if (std::strcmp(value, "none") == 0) {
      chosen = make_null_presenter();
    } else {
      known = false;
      platform::err_printf("DICSCREEN: unknown screen \"%s\"\n", value);
    }
    // An unknown name leaves chosen empty too; known keeps it from being reported a second time.
    if (known && !chosen) platform::err_printf("DICSCREEN: no %s screen here\n", value);
  }
  if (!chosen) chosen = make_window_presenter();
  if (!chosen) chosen = make_terminal_presenter(TerminalGraphics::kAsk);
  if (!chosen) chosen = make_null_presenter();
  return chosen;
}

}  // namespace screen
