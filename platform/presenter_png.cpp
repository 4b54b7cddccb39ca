// DICSCREEN=png:PATTERN: every picture shown becomes a PNG file, in indexed
// colour with one palette entry per pixel value, at the mode's own size, so
// that a reader of the file gets the pixel values back directly.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/presenter.h"

namespace platform {
namespace {

// The file name for picture n: each "%d" of the pattern is the number, "%%"
// is one "%"; nothing else in the pattern is special (it is never a format).
std::string png_name(const std::string& pattern, int n) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'd') {
        name += std::to_string(n);
        ++i;
        continue;
      }
      if (pattern[i + 1] == '%') {
        name += '%';
        ++i;
        continue;
      }
    }
    name += pattern[i];
  }
  return name;
}

bool write_png(const std::string& path, const Frame& frame) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  const int n = frame.palette_size < 16 ? frame.palette_size : 16;
  for (int i = 0; i < n; ++i) {
    colours[i].red = static_cast<png_byte>(frame.palette[i] >> 16);
    colours[i].green = static_cast<png_byte>(frame.palette[i] >> 8);
    colours[i].blue = static_cast<png_byte>(frame.palette[i]);
  }
  png_set_PLTE(png, info, colours, n);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    png_write_row(png, frame.pixels + static_cast<size_t>(y) * frame.width);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

class PngPresenter : public Presenter {
 public:
  explicit PngPresenter(std::string pattern) : pattern_(std::move(pattern)) {}
  void begin(const Frame&) override {}
  void present(const Frame& frame) override {
    const std::string path = png_name(pattern_, ++count_);
    if (!write_png(path, frame) && !failed_) {
      failed_ = true;  // said once; the tool goes on
      err_printf("DICSCREEN: cannot write %s\n", path.c_str());
    }
  }
  void end() override {}

 private:
  std::string pattern_;
  int count_ = 0;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Presenter> make_png_presenter(const std::string& pattern) {
  // "png:" alone writes screen1.png, screen2.png, ... in the current folder.
  return std::make_unique<PngPresenter>(pattern.empty() ? "screen%d.png" : pattern);
}

}  // namespace platform
