/*
 * Checks the text readers mostly through tables of input and expected result. The number tests
 * cover the value and the end pointer separately, since a number held to a bound must still report
 * where its digits stop. The byte tests go through all 256 values and compare totals or the
 * collected bytes, so a range that is one too wide or narrow shows up.
 */
#include "codec/text_scan.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace codec {
namespace {

TEST(ReadDecimal, AsAtoiReadsButSaturating) {
  struct Case {
    const char* text;
    long low, high;
    long value;
  };
  // The 16-bit rows tell holding from wrapping, as 65537 cut to 16 bits would be 1. Leading zeros
  // keep the value at 0, so a long run of them never counts as beyond. In the last three rows the
  // number lies outside a range that excludes 0, and the nearer bound is expected.
  const Case cases[] = {
      {"42", LONG_MIN, LONG_MAX, 42},
      {" \t\n+17x", LONG_MIN, LONG_MAX, 17},
      {"-5", LONG_MIN, LONG_MAX, -5},
      {"", LONG_MIN, LONG_MAX, 0},
      {"x1", LONG_MIN, LONG_MAX, 0},
      {"- 1", LONG_MIN, LONG_MAX, 0},
      {"9223372036854775807", LONG_MIN, LONG_MAX, LONG_MAX},
      {"9223372036854775808", LONG_MIN, LONG_MAX, LONG_MAX},
      {"-9223372036854775808", LONG_MIN, LONG_MAX, LONG_MIN},
      {"-99999999999999999999999", LONG_MIN, LONG_MAX, LONG_MIN},
      {"65537", INT16_MIN, INT16_MAX, INT16_MAX},
      {"-65537", INT16_MIN, INT16_MAX, INT16_MIN},
      {"32767", INT16_MIN, INT16_MAX, 32767},
      {"-32768", INT16_MIN, INT16_MAX, -32768},
      {"0000000000000000000000012", INT16_MIN, INT16_MAX, 12},
      {"5", 10, 20, 10},
      {"-5", 1, 20, 1},
      {"25", -20, -10, -10},
  };
  for (const Case& c : cases) EXPECT_EQ(read_decimal(c.text, c.low, c.high), c.value) << c.text;
  EXPECT_EQ(read_decimal(nullptr), 0);
  // With no text the result is 0 moved into the range, here up to 3.
  EXPECT_EQ(read_decimal(nullptr, 3, 9), 3);
}

// The end is the byte after the digits, also of a number held to a bound;
// with no digits it is the text itself.
TEST(ReadDecimal, EndAfterTheDigits) {
  struct Case {
    const char* text;
    long value;
    size_t end;
  };
  // In " -7x" the value is raised to 0, yet the end is still 3, after the 7.
  const Case cases[] = {
      {"12s", 12, 2}, {"99999s", 32767, 5}, {" -7x", 0, 3}, {"", 0, 0},
      {"s1", 0, 0},   {" +", 0, 0},         {"007", 7, 3},  {"32768", 32767, 5},
  };
  for (const Case& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(read_decimal(c.text, 0, 32767, &end), c.value) << c.text;
    EXPECT_EQ(end, c.text + c.end) << c.text;
  }
  // Starts as something other than null, to show that the call overwrites it.
  const char* end = "x";
  EXPECT_EQ(read_decimal(nullptr, 0, 9, &end), 0);
  EXPECT_EQ(end, nullptr);
}

TEST(ShiftJisBytes, LeadAndTrail) {
  int leads = 0, trails = 0;
  for (int b = 0; b < 256; ++b) {
    leads += is_sjis_lead(static_cast<uint8_t>(b));
    trails += is_sjis_trail(static_cast<uint8_t>(b));
  }
  // 31 bytes in 81h-9Fh and 29 in E0h-FCh.
  EXPECT_EQ(leads, 60);
  // 63 bytes in 40h-7Eh and 125 in 80h-FCh.
  EXPECT_EQ(trails, 188);
  EXPECT_TRUE(is_sjis_lead(0x81) && is_sjis_lead(0x9F) && is_sjis_lead(0xE0) && is_sjis_lead(0xFC));
  EXPECT_FALSE(is_sjis_lead(0x80) || is_sjis_lead(0xA0) || is_sjis_lead(0xDF) ||
               is_sjis_lead(0xFD));
  EXPECT_FALSE(is_sjis_trail(0x7F) || is_sjis_trail(0x3F) || is_sjis_trail(0xFD));
  EXPECT_EQ(hex_value('7'), 7);
  EXPECT_EQ(hex_value('c'), 12);
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(hex_value('g'), -1);
  EXPECT_EQ(hex_value(0xC6), -1);
}

// White space is the C locale's: the six ASCII controls and the space, no
// byte of Shift-JIS or of another charset.
TEST(WhiteSpace, TheSixOfTheCLocale) {
  std::string white;
  for (int b = 0; b < 256; ++b)
    if (is_white(static_cast<char>(b))) white += static_cast<char>(b);
  // In ascending byte order, as the loop collects them.
  EXPECT_EQ(white, "\t\n\v\f\r ");
}

TEST(SplitFields, SplitInPlace) {
  // Quotes and # count only at the start of a field, and a closing quote ends one even with no
  // separator after it, as in "a"b. The last row holds Shift-JIS bytes, including a 5Ch trail
  // byte, that must pass through unchanged.
  struct Case {
    const char* text;
    int max_count;
    std::vector<std::string> fields;
  } cases[] = {
      {"device 4 -1", 4, {"device", "4", "-1"}},
      {"file /x/y \"My Dic, 2\"", 4, {"file", "/x/y", "My Dic, 2"}},
      {"  FILE,,a.img\t,title\n", 4, {"FILE", "a.img", "title"}},
      {"# a comment", 4, {}},
      {"device 4 # the drive", 4, {"device", "4"}},
      {"a#b c\"d", 4, {"a#b", "c\"d"}},
      {"\"open quote, to the end", 4, {"open quote, to the end"}},
      {"\"\" x", 4, {"", "x"}},
      {"\"a\"b", 4, {"a", "b"}},
      {"a b c d e", 4, {"a", "b", "c", "d"}},
      {"a b", 0, {}},
      {"", 4, {}},
      {" \t\r\n", 4, {}},
      {"\x8C\x9F\x8D\xF5,\x95\x5C", 4, {"\x8C\x9F\x8D\xF5", "\x95\x5C"}},
  };
  for (const Case& c : cases) {
    // A fresh copy, because split_fields writes into its text and the table is const.
    std::string text = c.text;
    // Eight slots, more than the largest max_count of 4 in the table.
    char* fields[8] = {};
    int count = split_fields(c.max_count, fields, text.data());
    std::vector<std::string> got(fields, fields + count);
    EXPECT_EQ(got, c.fields) << c.text;
  }
}

}  // namespace
}  // namespace codec
