// Monochrome graphics as books store them: rows of one bit a pixel, top row
// first, the leftmost pixel in a byte's high bit, 1 for ink, each row padded
// to a whole byte.
#ifndef DIC_CODEC_MONO_BITMAP_H_
#define DIC_CODEC_MONO_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/bmp.h"

namespace codec {

// The bytes of a bitmap of that size, or -1 when it is empty or larger
// than kMaxPicturePixels.
long long mono_bitmap_bytes(uint32_t width, uint32_t height);

// Decodes a bitmap of width x height pixels from size bytes into out, ink
// black on white; "" or why it cannot be ("empty", "too large",
// "truncated"), out then left empty.
std::string decode_mono_bitmap(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                               RgbImage& out);

}  // namespace codec

#endif  // DIC_CODEC_MONO_BITMAP_H_
