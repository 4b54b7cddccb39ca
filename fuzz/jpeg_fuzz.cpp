// Fuzz target: the input is a picture as a book stores a JPEG colour
// graphic, decoded as dic does before it draws it in the terminal.
#include <cstddef>
#include <cstdint>

#include "screen/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  codec::RgbImage image;
  if (!screen::decode_jpeg(data, size, image).empty()) return 0;
  if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) __builtin_trap();
  volatile uint8_t sum = 0;
  for (uint8_t b : image.rgb) sum = sum + b;
  return 0;
}
