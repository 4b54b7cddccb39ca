// UTF-8 sequences read and written: the decoder every conversion uses, a
// validity test (configuration and map files that are valid UTF-8 throughout
// are read as UTF-8) and the tail of a buffer that cuts a character short.
#ifndef DIC_CODEC_UTF8_H_
#define DIC_CODEC_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// Length of the UTF-8 sequence at the start of bytes, with its code point in
// ch; 0 when the sequence is invalid (overlong, a surrogate, beyond
// U+10FFFF, cut short, a stray byte, or no bytes).
size_t decode_utf8(std::string_view bytes, char32_t& ch);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void append_utf8(char32_t ch, std::string& out);

// True when the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);

// The bytes at the end that begin a UTF-8 character the bytes cut short (a
// lead byte and fewer continuation bytes than it announces): 0 to 3.
size_t utf8_cut_tail(std::string_view bytes);

}  // namespace codec

#endif  // DIC_CODEC_UTF8_H_
