/*
 * Checks the number reader, the page rule and the font-name parser against tables of inputs and
 * expected results. The checks are non-fatal and print the input, so one bad row does not hide the
 * rows after it. The functions tested work on their arguments alone and need no screen or keyboard
 * set up.
 */
#include "fonttools/page_number.h"

#include <gtest/gtest.h>

#include "fonttools/lister_console.h"

namespace fonttools {
namespace {

TEST(ReadNumber, TableOfAnswers) {
  struct Case {
    const char* answer;
    bool ok;
    int16_t value;
  };
  // Decimal values from 32768 to 65535 come back less 65536, so 40000 gives -25536. In "- 3" the
  // space after the sign stops the reader before any digit, giving 0.
  const Case cases[] = {
      {"", true, 0},
      {"0", true, 0},
      {"5", true, 5},
      {"   3", true, 3},
      {"\t 3", true, 3},
      {"+3", true, 3},
      {"3abc", true, 3},
      {"&3", true, 3},
      {"&A", true, 10},
      {"&a", true, 10},
      {"&12345", true, 0x2345},
      {"&-3", true, 0},
      {"&", true, 0},
      {"abc", true, 0},
      {"-1", true, -1},
      {"-7", true, -7},
      {"40000", true, -25536},
      {"32768", true, -32768},
      {"65535", true, -1},
      {"-32768", true, -32768},
      {"-0", true, 0},
      {"- 3", true, 0},
      {"65536", false, 0},
      {"70000", false, 0},
      {"99999999999", false, 0},
      {"&FFFF", true, -1},
      {"10", true, 10},
  };
  for (const Case& c : cases) {
    // No row expects 1234, so a success that stored nothing would fail the comparison.
    int16_t n = 1234;
    EXPECT_EQ(read_number(c.answer, &n), c.ok) << c.answer;
    if (c.ok) {
      EXPECT_EQ(n, c.value) << c.answer;
    }
  }
}

TEST(PageAfter, PageRules) {
  struct Case {
    int16_t page, answer, next;
  };
  // Page 8 is the last, so answer 0 there goes round to 0; answer 10 gives 9, which is also past
  // the end.
  const Case cases[] = {
      {0, 0, 1},     {7, 0, 8},      {8, 0, 0},   {0, 5, 4},   {0, 9, 8},           {3, 10, 0},
      {0, 32767, 0}, {0, -32768, 0}, {0, -1, -2}, {0, -7, -8}, {0, -25536, -25537},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_after(c.page, c.answer), c.next) << c.page << " " << c.answer;
  }
}

TEST(ParseFontName, QuotesAndCommas) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
  };
  const Case cases[] = {
      {"WIDE,X", true, "WIDE"},
      {"\"A,B\"", true, "A,B"},
      {"\"A\"\"\"", true, "A\""},
      {"'it''s'", true, "it's"},
      {"'x\"'", true, "x\""},
      {"\"a\"junk", true, "a"},
      {"  spaced  ", true, "  spaced  "},
      {"", true, ""},
      {"..\\FONT\\WIDE", true, "..\\FONT\\WIDE"},
      {"\"open", false, ""},
      {"'", false, ""},
      {"\"a\"\"", false, ""},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(parse_font_name(c.line, &name), c.ok) << c.line;
    // After a failure the name holds what was gathered so far: "a"" leaves a" behind, so it is not
    // compared.
    if (c.ok) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

}  // namespace
}  // namespace fonttools
