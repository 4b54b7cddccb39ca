/*
 * Drives the PNG presenter through make_png_presenter and checks its results from outside: the
 * picture files it leaves behind, and what it prints when a file cannot be written. The first test
 * decodes the files again with libpng, through read_png into a Png, so sizes, palette and pixel
 * indices are compared as stored. The second compares the exact text sent to descriptor 2 and the
 * resulting exit status.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/write_failure.h"
#include "screen/presenter.h"
#include "tests/redirect.h"

namespace screen {
namespace {

struct Png {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;
  std::vector<std::vector<uint8_t>> rows;
};

// False when the file cannot be opened or libpng rejects it; out may then be partly filled.
bool read_png(const std::string& path, Png* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports a fatal error by jumping back here, so this must
  // precede the reading calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bit_depth, &out->colour_type, nullptr,
               nullptr, nullptr);
  png_colorp colours = nullptr;
  int n = 0;
  // Without a palette chunk colours stays null and n 0, which leaves the palette empty. The array
  // belongs to libpng, hence the copy before the structures are destroyed.
  png_get_PLTE(png, info, &colours, &n);
  out->palette.assign(colours, colours + n);
  out->rows.assign(out->height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out->rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

TEST(PngPresenter, IndexedPicturesNumberedFromOne) {
  const std::string dir = ::testing::TempDir();
  auto presenter = make_png_presenter(dir + "/shot-%d-%%s.png");
  ASSERT_NE(presenter, nullptr);
  const uint32_t greys[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  std::vector<uint8_t> pixels(640 * 240, 0);
  pixels[0] = 3;
  // The last pixel, index 153599: column 639 of row 239.
  pixels[640 * 239 + 639] = 2;
  Frame frame;
  frame.mode = 0x70;
  frame.width = 640;
  frame.height = 240;
  frame.pixel_aspect = 2;
  frame.pixels = pixels.data();
  frame.palette = greys;
  frame.palette_size = 4;
  presenter->begin(frame);
  presenter->present(frame);
  // The frame only points at this buffer, so the change reaches the second picture; the first must
  // still hold 0 here.
  pixels[1] = 1;
  presenter->present(frame);
  presenter->end();

  Png first, second;
  // "%d" is the running number, "%%" a percent sign, "%s" stays as it is.
  ASSERT_TRUE(read_png(dir + "/shot-1-%s.png", &first));
  ASSERT_TRUE(read_png(dir + "/shot-2-%s.png", &second));
  EXPECT_EQ(first.width, 640u);
  EXPECT_EQ(first.height, 240u);  // the mode's own size, not line-doubled
  EXPECT_EQ(first.bit_depth, 8);
  EXPECT_EQ(first.colour_type, PNG_COLOR_TYPE_PALETTE);
  // Fatal on a mismatch, since entries 1 and 3 are indexed below.
  ASSERT_EQ(first.palette.size(), 4u);
  // 0x55 is 85.
  EXPECT_EQ(first.palette[1].red, 85);
  EXPECT_EQ(first.palette[3].blue, 255);
  EXPECT_EQ(first.rows[0][0], 3);
  EXPECT_EQ(first.rows[0][1], 0);
  EXPECT_EQ(first.rows[239][639], 2);
  EXPECT_EQ(second.rows[0][1], 1);
}

// Every picture that cannot be written is said once, by its file and the
// reason; the tool goes on and ends with status 1.
TEST(PngPresenter, PicturesThatCannotBeWrittenAreSaid) {
  platform::console_reset();
  testing_support::Redirect err(2);
  std::vector<uint8_t> pixels(640 * 480, 0);
  const uint32_t palette[16] = {};
  Frame frame{0x12, 640, 480, 1, pixels.data(), palette, 16};
  auto missing = make_png_presenter("/nonexistent/dir/%d.png");
  ASSERT_NE(missing, nullptr);
  missing->present(frame);
  // The number advances after a failure too: this one is reported as 2.png.
  missing->present(frame);
  // Linux lets this device be opened but fails writes with ENOSPC. The name has no number, so both
  // pictures go to one file and a single message is expected.
  auto full = make_png_presenter("/dev/full");
  full->present(frame);
  full->present(frame);
  const std::string name = program_invocation_short_name;
  EXPECT_EQ(err.take(), name + ": /nonexistent/dir/1.png: No such file or directory\n" + name +
                            ": /nonexistent/dir/2.png: No such file or directory\n" + name +
                            ": /dev/full: No space left on device\n");
  EXPECT_EQ(platform::exit_status_after_writes(0), 1);
  platform::console_reset();
}

}  // namespace
}  // namespace screen
