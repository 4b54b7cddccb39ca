// Shows a test pattern through the presenter that DICSCREEN chooses and
// writes down the keys typed, for the presenter tests (tests/presenter/presenter_test.py).
//
//   presenter_demo [--mode 12|70] [--inverted 0|1] [--keys FILE] [--dump FILE]
//
// --dump writes the pattern of the mode as a PPM file (its own size, one
// pixel per pixel value, not line-doubled) and ends. Otherwise the pattern is
// shown and each key is written to the keys file as four hexadecimal digits
// on a line of its own: from the window when the presenter has keys, else
// from the keyboard. The first line of the file is "pid N"; "ready" follows
// once the picture is shown. Keys: m switches between the modes, n shows the
// pattern inverted, Escape ends (status 0). Closing the window writes
// "closed" and ends with status 3; end of input writes "end", status 4.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/process.h"
#include "screen/presenter.h"

namespace {

constexpr uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr uint32_t kGreys[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

struct Pattern {
  screen::Frame frame;
  std::vector<uint8_t> pixels;
};

// Stripes of every value, a one-pixel checkerboard in the top left corner
// and a frame of the brightest value along the edges, so that a picture
// enlarged by a wrong factor or shifted by one pixel does not match.
void make_pattern(Pattern& p, int mode, bool inverted) {
  const bool vga = mode == 0x12;
  const int width = 640;
  const int height = vga ? 480 : 240;
  const int values = vga ? 16 : 4;
  p.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = (x / 8 + y / 4) % values;
      if (x < 64 && y < 32) v = (x + y) % 2 ? values - 1 : 0;
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) v = values - 1;
      if (inverted) v = values - 1 - v;
      p.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  }
  p.frame.mode = mode;
  p.frame.width = width;
  p.frame.height = height;
  p.frame.pixel_aspect = vga ? 1 : 2;
  p.frame.pixels = p.pixels.data();
  p.frame.palette = vga ? kVgaPalette : kGreys;
  p.frame.palette_size = values;
}

bool dump(const Pattern& p, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", p.frame.width, p.frame.height);
  for (uint8_t v : p.pixels) {
    const uint32_t c = p.frame.palette[v];
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

FILE* keys_file = nullptr;

void note(const std::string& line) {
  if (keys_file == nullptr) return;
  std::fprintf(keys_file, "%s\n", line.c_str());
  std::fflush(keys_file);
}

}  // namespace

int main(int argc, char** argv) {
  int mode = 0x12;
  const char* keys_path = nullptr;
  const char* dump_path = nullptr;
  bool inverted = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mode") == 0) {
      mode = std::strcmp(argv[i + 1], "70") == 0 ? 0x70 : 0x12;
    } else if (std::strcmp(argv[i], "--keys") == 0) {
      keys_path = argv[i + 1];
    } else if (std::strcmp(argv[i], "--inverted") == 0) {
      inverted = std::strcmp(argv[i + 1], "1") == 0;
    } else if (std::strcmp(argv[i], "--dump") == 0) {
      dump_path = argv[i + 1];
    } else {
      std::fprintf(stderr, "presenter_demo: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  Pattern pattern;
  make_pattern(pattern, mode, inverted);
  if (dump_path != nullptr) return dump(pattern, dump_path) ? 0 : 1;
  if (keys_path != nullptr) keys_file = std::fopen(keys_path, "w");
  note("pid " + std::to_string(getpid()));

  std::unique_ptr<screen::Presenter> presenter = screen::choose_presenter();
  if (!presenter->has_keys()) platform::keyboard_init();
  presenter->begin(pattern.frame);
  note("ready");
  int status = 0;
  for (;;) {
    const int word = presenter->has_keys() ? presenter->next_key(-1) : platform::bios_key_read();
    if (word == screen::kPresenterClosed) {
      note("closed");
      status = 3;
      break;
    }
    if (word < 0) {
      note("end");
      status = 4;
      break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(word));
    note(hex);
    if (word == platform::kKeyEscape) break;
    const char ch = static_cast<char>(word & 0xFF);
    if (ch == 'm' || ch == 'n') {
      if (ch == 'm') {
        mode = mode == 0x12 ? 0x70 : 0x12;
      } else {
        inverted = !inverted;
      }
      make_pattern(pattern, mode, inverted);
      if (ch == 'm') {
        presenter->begin(pattern.frame);
      } else {
        presenter->present(pattern.frame);
      }
      note("shown");
    }
  }
  presenter->end();
  note("done");
  platform::dos_exit(status);
}
