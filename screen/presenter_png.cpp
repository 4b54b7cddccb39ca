// DICSCREEN=png:PATTERN: every picture shown becomes a PNG file, in indexed
// colour with one palette entry per pixel value, at the mode's own size, so
// that a reader of the file gets the pixel values back directly.
#include <png.h>

#include <cerrno>
#include <string>

#include "platform/charset.h"
#include "platform/text_file.h"
#include "platform/write_failure.h"
#include "screen/png_writer.h"
#include "screen/presenter.h"

namespace screen {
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

// libpng's errors end the picture through its jump buffer without a word:
// what failed is said once by the caller.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// libpng writes into a string; the file is written whole afterwards.
void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void no_flush(png_structp) {}

// Rows of 8-bit samples as PNG bytes, `stride` bytes a row: palette indexes
// (with `colours` as the palette), RGB triples or grey and opacity pairs.
// False when libpng fails (out of memory).
bool encode_rows(int width, int height, int colour_type, const png_color* colours, int colour_count,
                 const uint8_t* rows, size_t stride, std::string& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, append_png_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colours != nullptr) png_set_PLTE(png, info, colours, colour_count);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The picture as PNG bytes, one palette entry a pixel value.
bool encode_png(const Frame& frame, std::string& bytes) {
  png_color colours[16];
  const int n = frame.palette_size < 16 ? frame.palette_size : 16;
  for (int i = 0; i < n; ++i) {
    colours[i].red = static_cast<png_byte>(frame.palette[i] >> 16);
    colours[i].green = static_cast<png_byte>(frame.palette[i] >> 8);
    colours[i].blue = static_cast<png_byte>(frame.palette[i]);
  }
  return encode_rows(frame.width, frame.height, PNG_COLOR_TYPE_PALETTE, colours, n, frame.pixels,
                     static_cast<size_t>(frame.width), bytes);
}

// Writes the picture as the file; 0, or the errno of what failed.
int write_png(const std::string& path, const Frame& frame) {
  std::string bytes;
  if (!encode_png(frame, bytes)) return ENOMEM;
  int error = 0;
  platform::write_whole_file(path.c_str(), bytes, error);
  return error;
}

class PngPresenter : public Presenter {
 public:
  explicit PngPresenter(std::string pattern) : pattern_(std::move(pattern)) {}
  void begin(const Frame&) override {}
  // A picture that cannot be written is said (each file once) and the tool
  // goes on; it ends with status 1.
  void present(const Frame& frame) override {
    const std::string path = png_name(pattern_, ++count_);
    const int error = write_png(path, frame);
    if (error != 0) platform::report_write_failure(platform::user_to_sjis(path), error);
  }
  void end() override {}

 private:
  std::string pattern_;
  int count_ = 0;
};

}  // namespace

bool encode_rgb_png(int width, int height, const uint8_t* rgb, std::string& bytes) {
  return encode_rows(width, height, PNG_COLOR_TYPE_RGB, nullptr, 0, rgb,
                     static_cast<size_t>(width) * 3, bytes);
}

bool encode_grey_alpha_png(int width, int height, const uint8_t* grey_alpha, std::string& bytes) {
  return encode_rows(width, height, PNG_COLOR_TYPE_GRAY_ALPHA, nullptr, 0, grey_alpha,
                     static_cast<size_t>(width) * 2, bytes);
}

std::unique_ptr<Presenter> make_png_presenter(const std::string& pattern) {
  // "png:" alone writes screen1.png, screen2.png, ... in the current folder.
  return std::make_unique<PngPresenter>(pattern.empty() ? "screen%d.png" : pattern);
}

}  // namespace screen
