#include "fonttools/lister_console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace fonttools {
namespace {

class ListerConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::screen_reset();
    platform::screen_set_presenter(platform::make_null_presenter());
    platform::video_set_mode(platform::kVideoModeVga);
    lister_console_reset();
  }
};

TEST_F(ListerConsoleTest, TheEightiethColumnBringsALineEnd) {
  set_text_cursor(75, 3);
  put_string("abcde");
  // The count reached 80: CR and LF follow (after the teletype's own wrap).
  EXPECT_EQ(text_column(), 0);
  put_char('f');
  EXPECT_EQ(platform::screen_text_at(0, 5), 'f');
  EXPECT_EQ(text_column(), 1);
  put_char('\b');
  put_char('\b');
  EXPECT_EQ(text_column(), 0);
  put_label(0xA1F0);
  put_digit(11);
  std::string row;
  for (int i = 0; i < 5; ++i) row += static_cast<char>(platform::screen_text_at(i, 5));
  EXPECT_EQ(row, "A1F0B");
}

TEST_F(ListerConsoleTest, ThePreviousLineIsTheTemplate) {
  // F3 copies the rest of the template: the line typed at the last prompt.
  platform::keyboard_script("gai16f\r\x1bOR\r\x1bOR-1\r");
  std::string line;
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f");
  EXPECT_EQ(text_column(), 0);
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f");
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f-1");
  EXPECT_FALSE(read_line(&line));  // end of input
}

TEST_F(ListerConsoleTest, LinesHoldUpTo127Characters) {
  platform::keyboard_script(std::string(200, 'x') + "\r");
  std::string line;
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line.size(), 127u);
}

}  // namespace
}  // namespace fonttools
