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

// One character read: its length and code point, or how far it is right and
// whether more bytes could complete it (what the key decoder waits for).
TEST(Utf8, ReadsOneCharacter) {
  struct Case {
    std::string bytes;
    size_t length;
    char32_t ch;
    size_t right;
    bool cut_short;
  } cases[] = {
      {"", 0, 0, 0, false},
      {"A\x80", 1, U'A', 1, false},
      {"\xC3\xA9x", 2, U'\u00E9', 2, false},
      {"\xE3\x81\x82\xE3", 3, U'\u3042', 3, false},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600', 4, false},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 4, false},
      {"\xE3", 0, 0, 1, true},
      {"\xE3\x81", 0, 0, 2, true},
      {"\xF0\x9F\x98", 0, 0, 3, true},
      {"\xE0\xA0", 0, 0, 2, true},   // may still become U+0800
      {"\xE0\x9F", 0, 0, 1, false},  // only an overlong form begins so
      {"\xED\xA0", 0, 0, 1, false},  // a surrogate
      {"\xF0\x8F", 0, 0, 1, false},  // overlong
      {"\xF4\x90", 0, 0, 1, false},  // beyond U+10FFFF
      {"\xE3\x81\x41", 0, 0, 2, false},
      {"\xE3\x41", 0, 0, 1, false},
      {"\x80", 0, 0, 0, false},
      {"\xC0\x80", 0, 0, 0, false},
      {"\xC1", 0, 0, 0, false},
      {"\xF5\x80\x80\x80", 0, 0, 0, false},
      {"\xFF", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const Utf8Char got = read_utf8_char(c.bytes);
    const std::string shown = testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << shown;
    if (c.length) {
      EXPECT_EQ(got.ch, c.ch) << shown;
    }
    EXPECT_EQ(got.right, c.right) << shown;
    EXPECT_EQ(got.cut_short, c.cut_short) << shown;
    char32_t ch = 0;
    EXPECT_EQ(decode_utf8(c.bytes, ch), c.length) << shown;
  }
}

}  // namespace
}  // namespace codec
