// Small readers of Shift-JIS text that every module shares: the lead and
// trail byte tests, white space, hexadecimal digits, a saturating decimal
// number reader, and the field splitter of configuration lines, dictionary
// answers and prompt lines.
#ifndef DIC_CODEC_TEXT_SCAN_H_
#define DIC_CODEC_TEXT_SCAN_H_

#include <climits>
#include <cstdint>

namespace codec {

// True for a Shift-JIS lead byte (81h-9Fh, E0h-FCh) and trail byte
// (40h-7Eh, 80h-FCh).
constexpr bool is_sjis_lead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool is_sjis_trail(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a hexadecimal digit (0-9, A-F, a-f), or -1.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal number as the C library's atoi reads it (leading white space, a
// sign, the digits up to the first other character; no digits, or no text,
// give 0), held to low..high: a number beyond a bound gives that bound
// instead of overflowing. *end, when asked for, gets the first byte after
// the digits, or text itself when there are none.
long read_decimal(const char* text, long low = LONG_MIN, long high = LONG_MAX,
                  const char** end = nullptr);

// Splits text in place at white space and commas into at most max_count
// fields and returns how many it found; a double quote opens a field that
// ends at the next one, "#" makes the rest a comment.
int split_fields(int max_count, char** fields, char* text);

}  // namespace codec

#endif  // DIC_CODEC_TEXT_SCAN_H_
