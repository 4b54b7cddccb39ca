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

}  // namespace
}  // namespace dic
