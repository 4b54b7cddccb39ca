// UTF-8: one to four bytes a character. The lead byte says the length
// (0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx); each following byte is 10xxxxxx.
#include "codec/utf8.h"

namespace codec {

Utf8Char read_utf8_char(std::string_view bytes) {
  Utf8Char c;
  if (bytes.empty()) return c;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    c.length = c.right = 1;
    c.ch = b0;
    return c;
  }
  size_t length;
  char32_t ch;
  // Continuation bytes are 80h-BFh; the one after E0h, EDh, F0h and F4h is
  // narrower, which leaves out the overlong forms, the surrogates and what
  // lies beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, ch = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, ch = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, ch = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return c;
  }
  for (size_t i = 1; i < length; ++i) {
    c.right = i;
    if (i >= bytes.size()) {
      c.cut_short = true;
      return c;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < low || b > high) return c;
    low = 0x80, high = 0xBF;
    ch = ch << 6 | (b & 0x3F);
  }
  c.length = c.right = length;
  c.ch = ch;
  return c;
}

char* put_utf8(char32_t ch, char* p) {
  if (ch < 0x80) {
    *p++ = static_cast<char>(ch);
  } else if (ch < 0x800) {
    *p++ = static_cast<char>(0xC0 | (ch >> 6));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (ch >> 12));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (ch >> 18));
    *p++ = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (ch & 0x3F));
  }
  return p;
}

void append_utf8(char32_t ch, std::string& out) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(put_utf8(ch, bytes) - bytes));
}

// True when every sequence of the bytes decodes.
bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t ch;
    size_t len = decode_utf8(bytes, ch);
    if (len == 0) return false;
    bytes.remove_prefix(len);
  }
  return true;
}

size_t utf8_cut_tail(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace codec
