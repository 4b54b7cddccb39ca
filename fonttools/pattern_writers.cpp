// The font viewers' dot-row writers.
#include "fonttools/pattern_writers.h"

#include "screen/screen.h"

namespace fonttools {

void vga_register(uint16_t port, uint8_t index, uint8_t value) {
  screen::vga_port_write(port, index);
  screen::vga_port_write(static_cast<uint16_t>(port + 1), value);
}

void put_pattern8_vga(int x, int y, int colour, uint8_t pattern) {
  // Set bits here make a plane take the Set/Reset value, 0, instead of the pattern: colour 5 gives
  // 0Ah, clearing planes 1 and 3.
  vga_register(0x3CE, 1, static_cast<uint8_t>(~colour & 0x0F));
  vga_register(0x3CE, 0, 0);
  vga_register(0x3CE, 3, 0);
  vga_register(0x3CE, 8, 0xFF);
  const uint32_t offset = static_cast<uint32_t>(80 * y + x / 8);
  (void)screen::vga_memory_read(offset);  // loads the latches
  screen::vga_memory_write(offset, pattern);
}

void put_pattern8_70(int x, int y, int colour, uint8_t pattern) {
  // A row takes 256 bytes at four pixels each: (48, 16) is byte 4108, its right half 4109.
  const uint32_t offset = static_cast<uint32_t>(256 * y + x / 4);
  for (int half = 0; half < 2; ++half) {
    uint8_t b = 0;
    for (int j = 0; j < 4; ++j) {
      // Pattern bits run from the top, pixels from the low bits: pattern 80h in colour 7 gives
      // 03h, then 0.
      if ((pattern >> (7 - (4 * half + j))) & 1) b |= static_cast<uint8_t>((colour & 3) << (2 * j));
    }
    screen::mode70_memory_write(offset + half, b);
  }
}

}  // namespace fonttools
