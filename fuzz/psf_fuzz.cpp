// Fuzz target: the input is a console font (PSF 1 or 2, decompressed), as
// the font viewers' screen reads it; every glyph the screen could ask for is
// looked up and its rows read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/psf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  screen::ConsoleFont font;
  std::string error;
  if (!screen::psf_parse(data, size, &font, &error)) return 0;
  for (char32_t cp = 0; cp < 0x100; ++cp) {
    const int g = font.glyph_for(cp);
    if (g < 0) continue;
    volatile uint8_t sum = 0;
    for (int row = 0; row < font.height; ++row) {
      for (int i = 0; i < font.bytes_per_row; ++i) sum = sum + font.row_bits(g, row)[i];
    }
  }
  return 0;
}
