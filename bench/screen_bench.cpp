// Emulated screen benchmark: draws gaijiview's page of 752 wide glyphs
// through the VGA write path, builds the picture a presenter gets (as before
// every key wait), and writes it as a PNG; the same for gaijishow's screen.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fonttools/gaiji_font.h"
#include "fonttools/lister_console.h"
#include "fonttools/pattern_writers.h"
#include "screen/presenter.h"
#include "screen/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// The double-based duration keeps fractions of a millisecond, which matter once a total is divided
// by the number of repeats.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A presenter that counts what it is handed.
class Counting : public screen::Presenter {
 public:
  void begin(const screen::Frame&) override {}
  // Touches only the last pixel, so handing over a frame costs next to nothing here; the frame
  // must hold at least one pixel.
  void present(const screen::Frame& f) override { sum_ += f.pixels[f.width * f.height - 1]; }
  void end() override {}
  int sum_ = 0;
};

// Takes three averages for one screen: drawing the grid, presenting to Counting, and presenting to
// the PNG writer. Each total is divided by repeats, so that must be above zero. The file at png is
// left for the caller to remove.
void run(const char* name, int mode, int rows, int colour, fonttools::PutPattern8 put,
         const std::vector<uint8_t>& glyphs, const std::string& png, int repeats) {
  fonttools::GaijiFont font;
  font.kind = fonttools::FontKind::kWide;
  font.start_code = 0xA121;
  screen::screen_reset();
  screen::screen_set_presenter(std::make_unique<Counting>());
  screen::video_set_mode(mode);
  auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    fonttools::draw_code_grid(font, 0xA121, rows, glyphs.data(), glyphs.size(), colour, put);
  }
  const double draw = ms_since(start) / repeats;
  start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    fonttools::put_char(' ');  // the screen has changed
    screen::screen_present();
  }
  const double frame = ms_since(start) / repeats;
  screen::screen_reset();
  screen::screen_set_presenter(screen::make_png_presenter(png));
  screen::video_set_mode(mode);
  // Drawn once before the clock restarts, so the PNG figure holds no grid drawing.
  fonttools::draw_code_grid(font, 0xA121, rows, glyphs.data(), glyphs.size(), colour, put);
  start = Clock::now();
  for (int i = 0; i < repeats; ++i) {
    fonttools::put_char(' ');
    screen::screen_present();
  }
  const double png_ms = ms_since(start) / repeats;
  // file_size throws when the PNG does not exist, so the size is taken here, after the presents
  // and before main removes the file.
  std::printf(
      "%-10s draw the grid %7.3f ms   picture for a presenter %7.3f ms   PNG %7.3f ms (%ju "
      "bytes)\n",
      name, draw, frame, png_ms, static_cast<uintmax_t>(std::filesystem::file_size(png)));
}

}  // namespace

int main() {
  // The fixed seed gives the same glyph bytes on every run, which keeps timings and PNG sizes
  // comparable.
  std::mt19937 rng(1);
  // 32 bytes for each of 752 glyphs, 24064 in all; both screens draw from this one buffer.
  std::vector<uint8_t> glyphs(752 * 32);
  for (auto& b : glyphs) b = static_cast<uint8_t>(rng());
  const std::string png = (std::filesystem::temp_directory_path() / "screen_bench.png").string();
  run("gaijiview", screen::kVideoModeVga, 24, 15, fonttools::put_pattern8_vga, glyphs, png, 50);
  run("gaijishow", screen::kVideoMode70, 14, 7, fonttools::put_pattern8_70, glyphs, png, 50);
  std::filesystem::remove(png);
  return 0;
}
