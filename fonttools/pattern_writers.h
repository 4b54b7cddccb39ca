// The dot-row writers (PutPattern8) of the two font viewers: gaijiview's on
// the VGA screen of mode 12h through the graphics controller, gaijishow's on
// the 2-bit pixels of mode 70h.
#ifndef DIC_FONTTOOLS_PATTERN_WRITERS_H_
#define DIC_FONTTOOLS_PATTERN_WRITERS_H_

#include <cstdint>

namespace fonttools {

// Writes value to the VGA register index of the port pair port, port + 1.
void vga_register(uint16_t port, uint8_t index, uint8_t value);

// One row of 8 pixels through the VGA's Set/Reset: the planes of the
// colour's 0 bits are cleared, the others take the pattern.
void put_pattern8_vga(int x, int y, int colour, uint8_t pattern);

// One row of 8 pixels in mode 70h: two bytes of four 2-bit pixels, the
// leftmost pixel in the low bits.
void put_pattern8_70(int x, int y, int colour, uint8_t pattern);

}  // namespace fonttools

#endif  // DIC_FONTTOOLS_PATTERN_WRITERS_H_
