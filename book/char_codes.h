// Character code conversions shared by the program: Shift-JIS and JIS X 0208
// both ways, single bytes to full-width characters, full-width characters to
// their half-width forms, JIS strings to Shift-JIS strings, and the widening
// of a typed line into a JIS string.
//
// A JIS string is JIS X 0208 codes, two bytes each, high byte first, ended by
// two zero bytes, at most 160 bytes before the terminator.
#ifndef DIC_BOOK_CHAR_CODES_H_
#define DIC_BOOK_CHAR_CODES_H_

#include <cstdint>
#include <string>

#include "codec/byte_order.h"
#include "codec/text_scan.h"

namespace dic {

constexpr int kJisStringMax = 160;  // bytes before the terminator; buffers are 162

// The code at byte i of a JIS string.
constexpr uint16_t jis_at(const unsigned char* jis, int i) { return codec::read_be16(jis + i); }

uint16_t sjis_to_jis(uint16_t code);
// Outside the valid ranges each byte is computed as the steps say and kept
// modulo 256, so every input gives some code and none is an error. Inline:
// the body text converts every character with it.
constexpr uint16_t jis_to_sjis(uint16_t code) {
  int hi = code >> 8;
  int lo = code & 0xFF;
  lo += (hi & 1) ? 0x1F : 0x7D;
  if (lo >= 0x7F) lo += 1;
  hi = ((hi - 0x21) >> 1) + 0x81;  // the shift rounds down, below zero too
  if (hi > 0x9F) hi += 0x40;
  return static_cast<uint16_t>((hi & 0xFF) << 8 | (lo & 0xFF));
}
uint16_t byte_to_fullwidth(uint8_t byte);
uint16_t fullwidth_to_narrow(uint16_t sjis_code);

// The JIS X 0208 codes 2121h-7E7Eh by number, (row - 21h) * 94 + column -
// 21h; -1 for any other code.
constexpr int kJisCodeCount = 94 * 94;
constexpr int jis_code_index(uint16_t code) {
  const int row = (code >> 8) - 0x21;
  const int column = (code & 0xFF) - 0x21;
  return row >= 0 && row < 94 && column >= 0 && column < 94 ? row * 94 + column : -1;
}

// A JIS X 0208 code, by jis_code_index, whose Shift-JIS form has a half-width
// form (as fullwidth_to_narrow gives it) that differs from it, and that form.
struct JisNarrowForm {
  uint16_t index;
  uint16_t narrow;
};
// Every such code, *count of them, so that the body text may make a table of
// its own; built at the first use, read only after.
const JisNarrowForm* jis_narrow_forms(int* count);

// Converts at most limit bytes of JIS codes, stopping at a code 0 or a code
// outside 2121h-7F7Fh; always writes two zero bytes after the result
// (destination needs limit + 2 bytes).
void jis_to_sjis_string(char* destination, const unsigned char* jis, int limit);

// The same walk, writing each character's two Shift-JIS bytes to standard
// output.
void print_jis(const unsigned char* jis, int limit);
// The same characters as a Shift-JIS text.
std::string jis_to_sjis_text(const unsigned char* jis, int limit);

// Widens a NUL-ended Shift-JIS text into a JIS string (destination: 162 bytes):
// single bytes by byte_to_fullwidth, so a lead byte without its trail byte
// becomes a full-width space; the text is cut after 80 characters.
unsigned char* line_to_jis(unsigned char* destination, const char* text);

// The Shift-JIS lead and trail byte tests, as every module uses them.
using codec::is_sjis_lead;
using codec::is_sjis_trail;

}  // namespace dic

#endif  // DIC_BOOK_CHAR_CODES_H_
