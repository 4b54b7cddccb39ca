// Fuzz target: the input is a monochrome graphic's width and height (4
// bytes each, high byte first, as its start code gives them once decoded)
// and then its bitmap, decoded as /pic does before it writes the PNG.
#include <cstddef>
#include <cstdint>

#include "codec/byte_order.h"
#include "codec/mono_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t width = codec::read_be32(data);
  const uint32_t height = codec::read_be32(data + 4);
  codec::RgbImage image;
  if (!codec::decode_mono_bitmap(data + 8, size - 8, width, height, image).empty()) return 0;
  if (image.rgb.size() != static_cast<size_t>(width) * height * 3) __builtin_trap();
  volatile uint8_t sum = 0;
  for (uint8_t b : image.rgb) sum = sum + b;
  return 0;
}
