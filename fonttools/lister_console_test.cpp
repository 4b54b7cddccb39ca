#include "fonttools/lister_console.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/keyboard.h"
#include "screen/screen.h"

namespace fonttools {
namespace {

// Keys typed into the screen's window, as the viewers read them there.
class KeyedPresenter : public screen::Presenter {
 public:
  explicit KeyedPresenter(std::deque<int>* keys) : keys_(keys) {}
  void begin(const screen::Frame&) override {}
  void present(const screen::Frame&) override {}
  void end() override {}
  bool has_keys() const override { return true; }
  int next_key(int) override {
    if (keys_->empty()) return screen::kPresenterClosed;
    const int k = keys_->front();
    keys_->pop_front();
    return k;
  }

 private:
  std::deque<int>* keys_;
};

// Keystroke words of a text: characters with scan code 0, CR as Enter.
void type(std::deque<int>* keys, const std::string& text) {
  for (unsigned char c : text) keys->push_back(c == '\r' ? 0x1C0D : c);
}

class ListerConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::screen_reset();
    screen::screen_set_presenter(std::make_unique<KeyedPresenter>(&keys));
    screen::video_set_mode(screen::kVideoModeVga);
    lister_console_reset();
  }
  std::deque<int> keys;
};

TEST_F(ListerConsoleTest, TheEightiethColumnBringsALineEnd) {
  set_text_cursor(75, 3);
  put_string("abcde");
  // The count reached 80: CR and LF follow (after the teletype's own wrap).
  EXPECT_EQ(text_column(), 0);
  put_char('f');
  EXPECT_EQ(screen::screen_text_at(0, 5), 'f');
  EXPECT_EQ(text_column(), 1);
  put_char('\b');
  put_char('\b');
  EXPECT_EQ(text_column(), 0);
  put_label(0xA1F0);
  put_digit(11);
  std::string row;
  for (int i = 0; i < 5; ++i) row += static_cast<char>(screen::screen_text_at(i, 5));
  EXPECT_EQ(row, "A1F0B");
}

TEST_F(ListerConsoleTest, ThePreviousLineIsTheTemplate) {
  // F3 copies the rest of the template: the line typed at the last prompt.
  type(&keys, "gai16f\r");
  keys.push_back(0x3D00);  // F3
  type(&keys, "\r");
  keys.push_back(0x3D00);
  type(&keys, "-1\r");
  std::string line;
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f");
  EXPECT_EQ(text_column(), 0);
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f");
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line, "gai16f-1");
}

TEST_F(ListerConsoleTest, LinesHoldUpTo127Characters) {
  type(&keys, std::string(200, 'x') + "\r");
  std::string line;
  ASSERT_TRUE(read_line(&line));
  EXPECT_EQ(line.size(), 127u);
}

}  // namespace
}  // namespace fonttools
