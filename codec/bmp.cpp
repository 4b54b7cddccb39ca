// Every field read is checked against the bytes there are: a bitmap is
// outside input.
#include "codec/bmp.h"

#include <utility>

#include "codec/byte_order.h"

namespace codec {
namespace {

// Decodes an uncompressed bitmap from memory into packed RGB rows, top row first. It clears the
// result, then checks the headers, depth, dimensions and pixel count before it allocates or reads
// pixels. Depths up to 8 bits go through a palette of 256 entries, while deeper ones carry their
// colour in the pixel itself. The picture is built in a local image and moved to the caller at the
// end, so each early return leaves the result empty.
constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;  // the smallest header with the fields below
constexpr uint32_t kUncompressed = 0;

uint32_t le16(const uint8_t* p) { return read_le16(p); }
uint32_t le32(const uint8_t* p) { return read_le32(p); }

}  // namespace

std::string decode_bmp(const uint8_t* data, size_t size, RgbImage& out) {
  out = RgbImage{};
  if (size < kFileHeaderBytes + kInfoHeaderBytes) return "truncated";
  if (data[0] != 'B' || data[1] != 'M') return "not a bitmap";
  const uint32_t pixels_at = le32(data + 10);
  const uint32_t header_bytes = le32(data + 14);
  // The size test above makes this subtraction safe from wrapping. Passing here also puts the
  // header's end within the data, which the palette arithmetic below relies on.
  if (header_bytes < kInfoHeaderBytes || header_bytes > size - kFileHeaderBytes)
    return "malformed header";
  const int32_t width = static_cast<int32_t>(le32(data + 18));
  const int32_t signed_height = static_cast<int32_t>(le32(data + 22));
  const uint32_t bits = le16(data + 28);
  const uint32_t compression = le32(data + 30);
  const uint32_t colours_used = le32(data + 46);
  if (compression != kUncompressed) return "compressed bitmaps are not read";
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "unknown pixel depth";
  if (width <= 0 || signed_height == 0 || signed_height == INT32_MIN) return "no pixels";
  const bool top_down = signed_height < 0;
  const long long height = top_down ? -static_cast<long long>(signed_height) : signed_height;
  // Both factors fit in 32 bits, so the 64-bit product cannot overflow. The limit also bounds the
  // allocation and lets the height fit an int.
  if (static_cast<long long>(width) * height > kMaxPicturePixels) return "too large";

  // The palette follows the header: four bytes (blue, green, red, unused) a
  // colour. An index past its end is black.
  uint8_t palette[256][3] = {};
  if (bits <= 8) {
    uint32_t colours = colours_used == 0 || colours_used > (1u << bits) ? 1u << bits : colours_used;
    const size_t palette_at = kFileHeaderBytes + header_bytes;
    // A palette cut short by the end of the data keeps its whole entries only.
    if (colours > (size - palette_at) / 4) colours = static_cast<uint32_t>((size - palette_at) / 4);
    for (uint32_t i = 0; i < colours; ++i) {
      const uint8_t* c = data + palette_at + 4 * static_cast<size_t>(i);
      palette[i][0] = c[2];
      palette[i][1] = c[1];
      palette[i][2] = c[0];
    }
  }

  // Rows are padded to four bytes.
  const unsigned long long stride = (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
  // The offset is tested first, or the subtraction could wrap. Two pixels of 24 bits take 48 bits,
  // so the stride is 79 / 32 * 4 = 8 bytes.
  if (pixels_at > size || stride * static_cast<unsigned long long>(height) > size - pixels_at)
    return "truncated";

  RgbImage image;
  image.width = width;
  image.height = static_cast<int>(height);
  image.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (long long y = 0; y < height; ++y) {
    // With height 2 and bottom-up storage, output row 0 comes from stored row 1.
    const long long row = top_down ? y : height - 1 - y;
    const uint8_t* src = data + pixels_at + static_cast<size_t>(stride) * static_cast<size_t>(row);
    uint8_t* dst = image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int32_t x = 0; x < width; ++x, dst += 3) {
      if (bits == 24 || bits == 32) {
        const uint8_t* p = src + static_cast<size_t>(x) * (bits / 8);
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      } else if (bits == 16) {
        // Five bits each of red, green and blue, low byte first.
        const uint32_t v = le16(src + static_cast<size_t>(x) * 2);
        // Scaling by 255 / 31 maps 31 to 255 and 16 to 131.
        dst[0] = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
        dst[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
        dst[2] = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
      } else {
        // 1, 4 or 8 bits an index, the leftmost pixel in the high bits.
        const size_t bit = static_cast<size_t>(x) * bits;
        // At 4 bits, x = 0 gives shift 4 and x = 1 gives shift 0.
        const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit % 8);
        const uint32_t index = (src[bit / 8] >> shift) & ((1u << bits) - 1);
        dst[0] = palette[index][0];
        dst[1] = palette[index][1];
        dst[2] = palette[index][2];
      }
    }
  }
  out = std::move(image);
  return "";
}

}  // namespace codec
