// Fuzz target: the input is a picture as a book stores a colour graphic
// (a Windows bitmap), decoded as /pic does before it writes the PNG.
#include <cstddef>
#include <cstdint>

#include "codec/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  codec::RgbImage image;
  if (!codec::decode_bmp(data, size, image).empty()) return 0;
  volatile uint8_t sum = 0;
  for (uint8_t b : image.rgb) sum = sum + b;
  return 0;
}
