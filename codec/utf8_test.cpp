#include "codec/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

TEST(Utf8, DecodesOneCharacterAtTheStart) {
  struct Case {
    std::string bytes;
    size_t length;  // 0: invalid
    char32_t ch;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {std::string("\0", 1), 1, 0},
      {"\xC2\xA9x", 2, 0xA9},       // the rest is not read
      {"\xE3\x80\x93", 3, 0x3013},  // the geta mark
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"", 0, 0},
      {"\xE3\x80", 0, 0},      // cut short
      {"\xC0\xAF", 0, 0},      // overlong
      {"\xED\xB0\x80", 0, 0},  // surrogate
      {"\xBF", 0, 0},          // a continuation byte alone
  };
  for (const Case& c : cases) {
    char32_t ch = 0xFFFFFFFF;
    EXPECT_EQ(decode_utf8(c.bytes, ch), c.length) << testing::PrintToString(c.bytes);
    if (c.length > 0) {
      EXPECT_EQ(uint32_t{ch}, uint32_t{c.ch}) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(Utf8, AppendedFormsDecodeBack) {
  for (char32_t ch : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
    std::string out = "x";
    append_utf8(ch, out);
    const size_t expected = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    ASSERT_EQ(out.size(), 1 + expected) << std::hex << uint32_t{ch};
    char32_t back = 0;
    EXPECT_EQ(decode_utf8(std::string_view(out).substr(1), back), expected)
        << std::hex << uint32_t{ch};
    EXPECT_EQ(uint32_t{back}, uint32_t{ch});
  }
}

TEST(CharsetUtf8, Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC2\x80", true},           // U+0080
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xF0\x80\x80\xAF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate D800
      {"\xED\xBF\xBF", false},      // surrogate DFFF
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},          // stray continuation byte
      {"\xE3\x81", false},      // truncated
      {"\xE3\x81\x41", false},  // bad continuation
      {"\x82\xA0", false},      // Shift-JIS
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8CutTail, BytesOfACharacterCutShort) {
  struct Case {
    std::string bytes;
    size_t tail;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xE6", 1},
      {"a\xE6\xBC", 2},
      {"\xE6\xBC\xA2", 0},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\xC3", 1},
      {"\xBC\xA2", 0},  // continuation bytes without their lead: not a cut character
      {"\x8A", 0},      // a Shift-JIS lead byte alone is not UTF-8 cut short
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8_cut_tail(c.bytes), c.tail) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace codec
