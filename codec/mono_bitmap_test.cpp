/*
 * Runs a table of sizes over the same two bytes and compares the decoded pixels, drawn as # for
 * ink and . for white, so a refused size must also leave no pixels behind.
 */
#include "codec/mono_bitmap.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

// Monochrome bitmaps decoded, and those that cannot be: a table of sizes.
TEST(MonoBitmap, SizesAndLimits) {
  // 0xA5 is 10100101, and the high bit of 0x80 is the ninth pixel.
  const uint8_t row[] = {0xA5, 0x80};
  struct Case {
    uint32_t width, height;
    size_t size;
    const char* problem;
    const char* shades;
  } cases[] = {
      {9, 1, 2, "", "#.#..#.##"},
      {8, 1, 1, "", "#.#..#.#"},
      {9, 1, 1, "truncated", ""},
      {0, 1, 2, "empty", ""},
      {1, 0, 2, "empty", ""},
      {4097, 4096, 2, "too large", ""},
      {0xFFFFFFFF, 0xFFFFFFFF, 2, "too large", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    RgbImage out;
    EXPECT_EQ(decode_mono_bitmap(row, c.size, c.width, c.height, out), c.problem);
    std::string shades;
    for (size_t i = 0; i < out.rgb.size(); i += 3) shades += out.rgb[i] == 0 ? '#' : '.';
    EXPECT_EQ(shades, c.shades);
  }
}

}  // namespace
}  // namespace codec
