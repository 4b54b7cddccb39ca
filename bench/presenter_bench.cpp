// Presenter benchmark: what one present costs for a screen of a glyph grid
// (16 x 16 glyphs of random dots in white on black, labels in another
// colour): the window's enlarged picture, the half blocks at full size and
// reduced to an 80 x 24 terminal, sixel and kitty graphics at their own size
// and twice enlarged. Prints the time per present and the bytes sent.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "screen/presenter_parts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A mode 12h screen of 24 rows of 16 x 16 glyphs with gaps, like a code grid.
std::vector<uint8_t> glyph_grid() {
  std::mt19937 rng(3);
  std::vector<uint8_t> pixels(640 * 480, 0);
  for (int row = 0; row < 24; ++row) {
    for (int col = 0; col < 32; ++col) {
      const int x0 = 64 + col * 18;
      const int y0 = 4 + row * 19;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          if (x0 + x < 640 && y0 + y < 480 && rng() % 3 == 0) {
            pixels[static_cast<size_t>(y0 + y) * 640 + x0 + x] = 15;
          }
        }
      }
    }
    // A label at the left of the row.
    for (int y = 4; y < 12; ++y) {
      for (int x = 8; x < 40; ++x) {
        if (rng() % 2) pixels[static_cast<size_t>(4 + row * 19 + y) * 640 + x] = 14;
      }
    }
  }
  return pixels;
}

template <typename F>
void measure(const char* what, F&& work) {
  // Enough runs for a steady figure; the first one warms the caches.
  size_t bytes = work();
  const int runs = 20;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < runs; ++i) bytes = work();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
  std::printf("%-44s %8.2f ms  %9zu bytes\n", what, ms, bytes);
}

}  // namespace

int main() {
  using namespace screen;
  const std::vector<uint8_t> pixels = glyph_grid();
  Frame frame;
  frame.mode = 0x12;
  frame.width = 640;
  frame.height = 480;
  frame.pixels = pixels.data();
  frame.palette = kVgaPalette;
  frame.palette_size = 16;

  Fit one;
  Fit two;
  two.up = 2;
  const Fit small = choose_fit(640, 480, 80, 23 * 2, true);

  measure("window picture, twice enlarged", [&] { return fit_frame(frame, two).values.size(); });
  measure("half blocks, 24-bit, 640 x 240 cells", [&] {
    size_t n = 0;
    for (const std::string& row :
         render_half_blocks(fit_frame(frame, one), ColourDepth::kTrue, 1, 1))
      n += row.size();
    return n;
  });
  measure("half blocks, 256 colours, 640 x 240 cells", [&] {
    size_t n = 0;
    for (const std::string& row :
         render_half_blocks(fit_frame(frame, one), ColourDepth::k256, 1, 1))
      n += row.size();
    return n;
  });
  measure("half blocks, 24-bit, reduced to 80 x 24", [&] {
    size_t n = 0;
    for (const std::string& row :
         render_half_blocks(fit_frame(frame, small), ColourDepth::kTrue, 1, 1))
      n += row.size();
    return n;
  });
  measure("sixel, 640 x 480", [&] { return encode_sixel(fit_frame(frame, one)).size(); });
  measure("sixel, 1280 x 960", [&] { return encode_sixel(fit_frame(frame, two)).size(); });
  measure("kitty, 640 x 480", [&] { return encode_kitty(fit_frame(frame, one), 1).size(); });
  measure("kitty, 1280 x 960", [&] { return encode_kitty(fit_frame(frame, two), 1).size(); });
  return 0;
}
