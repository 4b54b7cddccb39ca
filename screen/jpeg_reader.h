// JPEG pictures of a book decoded to RGB pixels through libjpeg, where dic
// was built with it, for drawing them inline in the terminal.
#ifndef DIC_SCREEN_JPEG_READER_H_
#define DIC_SCREEN_JPEG_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/bmp.h"

namespace screen {

// Decodes the JPEG file of size bytes into out; "" or why it cannot be
// ("not decoded" without libjpeg, "too large" past kMaxPicturePixels, what
// libjpeg found wrong), out then left empty.
std::string decode_jpeg(const uint8_t* data, size_t size, codec::RgbImage& out);

}  // namespace screen

#endif  // DIC_SCREEN_JPEG_READER_H_
