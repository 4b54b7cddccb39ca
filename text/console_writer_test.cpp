#include "text/console_writer.h"

#include <gtest/gtest.h>

#include "control/settings.h"
#include "platform/console.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

// Line ends go through the teletype unless the text setting is on, when they
// go to standard output unbuffered.
TEST(ConsoleWriter, LineEnds) {
  for (int16_t text : {0, 1, 2}) {
    session().settings = Settings{};
    session().settings.text = text;
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    platform::out_write("x");  // buffered: must not be overtaken or flushed
    put_cr(session().display);
    put_lf(session().display);
    platform::end_capture();
    if (text == 0) {
      EXPECT_EQ(captured.console, "\r\n");
      EXPECT_EQ(captured.out, "");
    } else {
      EXPECT_EQ(captured.console, "");
      EXPECT_EQ(captured.out, "\r\n");
    }
    platform::CapturedOutput rest;
    platform::begin_capture(&rest);
    platform::out_flush();
    platform::end_capture();
  }
}

// A styled line: the heading bold, the marks coloured, a reset before each
// line break that ends styled text; the book's own escape bytes and a
// mark-like trail byte stay plain text.
TEST(ConsoleWriter, StyledLines) {
  struct Case {
    const char* line;
    bool heading;
    const char* want;
  };
  const Case cases[] = {
      {"plain\n", false, "plain\n"},
      {"head\n", true, "\x1b[1mhead\x1b[0m\n"},
      {"x (P) y\n", false, "x \x1b[32m(P)\x1b[39m y\x1b[0m\n"},
      // (1) and (20) in Shift-JIS, the diamond, (21) to (50) in two units.
      {"a\x87\x40 b\x87\x53\n", false,
       "a\x1b[36m\x87\x40\x1b[39m b\x1b[36m\x87\x53\x1b[39m\x1b[0m\n"},
      {"\x81\x9e(21)(50)(51)(20)\n", false,
       "\x1b[36m\x81\x9e\x1b[39m\x1b[36m(21)\x1b[39m\x1b[36m(50)\x1b[39m(51)(20)\x1b[0m\n"},
      // The trail byte of 8F40h is "@" and of 8F50h "P": neither is read
      // as part of a mark. A lead byte without a trail shows as "?", and an
      // escape after it stays the book's.
      {"(\x8f\x50)\n", false, "(\x8f\x50)\n"},
      {"\x8f\x40(P)\n", false, "\x8f\x40\x1b[32m(P)\x1b[39m\x1b[0m\n"},
      {"\x8f(P)\n", false, "?\x1b[32m(P)\x1b[39m\x1b[0m\n"},
      {"\x8f\x1b[2J\n", false, "??[2J\n"},
      {"\x1b[31mred\n", false, "?[31mred\n"},
      {"\x1b[31m\n", true, "\x1b[1m?[31m\x1b[0m\n"},
      // A line without its break is reset at its end.
      {"(P)", false, "\x1b[32m(P)\x1b[39m\x1b[0m"},
      {"(P", false, "(P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(styled_line(c.line, c.heading), c.want);
  }
}

}  // namespace
}  // namespace dic
