// Windows bitmaps (BMP) as illustrated books store their colour graphics:
// uncompressed, 1, 4, 8, 16, 24 or 32 bits a pixel, bottom-up or top-down.
#ifndef DIC_CODEC_BMP_H_
#define DIC_CODEC_BMP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codec {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height pixels, three bytes each, top row first
};

// The largest picture decoded, in pixels: one of 4096 x 4096.
constexpr long long kMaxPicturePixels = 4096LL * 4096LL;

// Decodes the bitmap of size bytes into out; "" or why it cannot be
// decoded ("truncated", "too large", ...), out then left empty.
std::string decode_bmp(const uint8_t* data, size_t size, RgbImage& out);

}  // namespace codec

#endif  // DIC_CODEC_BMP_H_
