// UTF-8 sequences read and written: the decoder every conversion uses, a
// validity test (configuration and map files that are valid UTF-8 throughout
// are read as UTF-8) and the tail of a buffer that cuts a character short.
#ifndef DIC_CODEC_UTF8_H_
#define DIC_CODEC_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// The UTF-8 character at the start of some bytes, read by the rules of valid
// UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
struct Utf8Char {
  size_t length = 0;  // 1 to 4; 0 when no valid character begins the bytes
  char32_t ch = 0;    // its code point
  size_t right = 0;   // the bytes that begin a character rightly (0: none)
  // No valid character, because the bytes end inside one: more bytes could
  // still complete it.
  bool cut_short = false;
};
Utf8Char read_utf8_char(std::string_view bytes);

// Length of the UTF-8 sequence at the start of bytes, with its code point in
// ch; 0 when the sequence is invalid (overlong, a surrogate, beyond
// U+10FFFF, cut short, a stray byte, or no bytes).
inline size_t decode_utf8(std::string_view bytes, char32_t& ch) {
  const Utf8Char c = read_utf8_char(bytes);
  if (c.length != 0) ch = c.ch;
  return c.length;
}

// Appends the UTF-8 form of a code point up to U+10FFFF.
void append_utf8(char32_t ch, std::string& out);
// The same stored at p, which has room for four bytes; returns the end.
char* put_utf8(char32_t ch, char* p);

// True when the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// The bytes at the end that begin a UTF-8 character the bytes cut short (a
// lead byte and fewer continuation bytes than it announces): 0 to 3.
size_t utf8_cut_tail(std::string_view bytes);

}  // namespace codec

#endif  // DIC_CODEC_UTF8_H_
