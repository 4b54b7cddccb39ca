#include "screen/jpeg_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace screen {
namespace {

// The JPEG files ImageMagick wrote for the fuzz target's seeds.
std::vector<uint8_t> seed(const char* name) {
  std::ifstream in(std::string(DIC_SOURCE_DIR) + "/fuzz/seeds/jpeg/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(JpegReader, DecodedOrSaid) {
  codec::RgbImage image;
  const std::vector<uint8_t> blue = seed("blue.jpg");
  ASSERT_FALSE(blue.empty());
  const std::string problem = decode_jpeg(blue.data(), blue.size(), image);
  if (problem == "not decoded") GTEST_SKIP() << "dic is built without libjpeg";
  ASSERT_EQ(problem, "");
  ASSERT_EQ(image.width, 8);
  ASSERT_EQ(image.height, 6);
  ASSERT_EQ(image.rgb.size(), 8u * 6 * 3);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    EXPECT_LT(image.rgb[i], 16);
    EXPECT_LT(image.rgb[i + 1], 16);
    EXPECT_GT(image.rgb[i + 2], 240);
  }
  // Grey, progressive: three bytes a pixel all the same.
  const std::vector<uint8_t> gray = seed("gray.jpg");
  ASSERT_EQ(decode_jpeg(gray.data(), gray.size(), image), "");
  EXPECT_EQ(image.rgb.size(), 16u * 16 * 3);
  const std::vector<uint8_t> progressive = seed("progressive.jpg");
  ASSERT_EQ(decode_jpeg(progressive.data(), progressive.size(), image), "");
  EXPECT_EQ(image.width, 24);

  // A header of 10,000 x 10,000 pixels: SOF0 with its size, before any data.
  std::vector<uint8_t> huge = blue;
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 10000 >> 8;
      huge[i + 6] = 10000 & 0xFF;
      huge[i + 7] = 10000 >> 8;
      huge[i + 8] = 10000 & 0xFF;
      break;
    }
  }
  EXPECT_EQ(decode_jpeg(huge.data(), huge.size(), image), "too large");
  EXPECT_TRUE(image.rgb.empty());
  // Not a JPEG, nothing, and a file cut inside its header.
  const std::vector<uint8_t> text = {'B', 'M', 0, 0};
  EXPECT_NE(decode_jpeg(text.data(), text.size(), image), "");
  EXPECT_EQ(decode_jpeg(nullptr, 0, image), "empty");
  EXPECT_NE(decode_jpeg(blue.data(), 20, image), "");
  EXPECT_TRUE(image.rgb.empty());
}

}  // namespace
}  // namespace screen
