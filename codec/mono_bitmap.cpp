/*
 * Expands packed one-bit rows into an RGB image of three equal bytes a pixel, refusing a bad size
 * or short input before it allocates or reads, and moving the finished image into the already
 * reset out only at the end.
 */
#include "codec/mono_bitmap.h"

#include <utility>

namespace codec {

long long mono_bitmap_bytes(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return -1;
  // Both below 2^32: their product fits in 64 unsigned bits.
  if (static_cast<unsigned long long>(width) * height >
      static_cast<unsigned long long>(kMaxPicturePixels))
    return -1;
  // A row rounds up to whole bytes: a width of 9 takes (9 + 7) / 8 = 2.
  return (static_cast<long long>(width) + 7) / 8 * height;
}

std::string decode_mono_bitmap(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                               RgbImage& out) {
  out = RgbImage();
  // Tested first, since mono_bitmap_bytes gives -1 for empty and too large alike.
  if (width == 0 || height == 0) return "empty";
  const long long bytes = mono_bitmap_bytes(width, height);
  if (bytes < 0) return "too large";
  if (data == nullptr || static_cast<unsigned long long>(bytes) > size) return "truncated";
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  RgbImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  uint8_t* p = image.rgb.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      // For x = 9 this tests bit 0x40 of row[1].
      const uint8_t shade = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
      *p++ = shade;
      *p++ = shade;
      *p++ = shade;
    }
  }
  out = std::move(image);
  return "";
}

}  // namespace codec
