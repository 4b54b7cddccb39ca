// PNG bytes of a 24-bit RGB picture, for pictures written to files.
#ifndef DIC_SCREEN_PNG_WRITER_H_
#define DIC_SCREEN_PNG_WRITER_H_

#include <cstdint>
#include <string>

namespace screen {

// rgb holds width * height pixels, three bytes each, top row first; false
// when libpng fails (out of memory).
bool encode_rgb_png(int width, int height, const uint8_t* rgb, std::string& bytes);
// The same for a grey picture with transparency: two bytes a pixel, the grey
// then its opacity.
bool encode_grey_alpha_png(int width, int height, const uint8_t* grey_alpha, std::string& bytes);

}  // namespace screen

#endif  // DIC_SCREEN_PNG_WRITER_H_
