#include "screen/screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/process.h"

namespace screen {
namespace {

// Counts the calls and keeps the last picture; hands out keys when given.
struct Recorder {
  int begins = 0, presents = 0, ends = 0;
  std::vector<uint8_t> last;
  int last_mode = 0;
  std::deque<int> keys;
  bool keyed = false;
};

class RecordingPresenter : public Presenter {
 public:
  explicit RecordingPresenter(Recorder* r) : r_(r) {}
  void begin(const Frame& f) override {
    ++r_->begins;
    r_->last_mode = f.mode;
  }
  void present(const Frame& f) override {
    ++r_->presents;
    r_->last.assign(f.pixels, f.pixels + static_cast<size_t>(f.width) * f.height);
    r_->last_mode = f.mode;
  }
  void end() override { ++r_->ends; }
  bool has_keys() const override { return r_->keyed; }
  int next_key(int) override {
    if (r_->keys.empty()) return kPresenterClosed;
    const int k = r_->keys.front();
    r_->keys.pop_front();
    return k;
  }

 private:
  Recorder* r_;
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_reset();
    screen_set_presenter(std::make_unique<RecordingPresenter>(&rec));
  }
  void TearDown() override { screen_reset(); }
  static void gc(uint8_t index, uint8_t value) {
    vga_port_write(0x3CE, index);
    vga_port_write(0x3CF, value);
  }
  Recorder rec;
};

TEST_F(ScreenTest, ModesAndTheirSizes) {
  EXPECT_EQ(video_get_mode(), kVideoModeText);
  video_set_mode(kVideoModeVga);
  EXPECT_EQ(video_get_mode(), 0x12);
  EXPECT_EQ(rec.begins, 1);
  EXPECT_EQ(rec.last_mode, 0x12);
  video_set_mode(kVideoModeText);
  EXPECT_EQ(rec.ends, 1);
  video_set_mode(kVideoMode70);
  EXPECT_EQ(rec.begins, 2);
  EXPECT_EQ(rec.last_mode, 0x70);
}

TEST_F(ScreenTest, SetReset8PixelRowAsTheViewerWritesIt) {
  video_set_mode(kVideoModeVga);
  for (int colour : {15, 5, 0}) {
    gc(1, static_cast<uint8_t>(~colour & 0x0F));
    gc(0, 0);
    gc(3, 0);
    gc(8, 0xFF);
    (void)vga_memory_read(80 * 100 + 10);
    vga_memory_write(80 * 100 + 10, 0xA5);
    for (int j = 0; j < 8; ++j) {
      const bool on = (0xA5 >> (7 - j)) & 1;
      EXPECT_EQ(screen_pixel(80 + j, 100), on ? colour : 0) << colour << " " << j;
    }
  }
  EXPECT_EQ(screen_pixel(79, 100), 0);
  EXPECT_EQ(screen_pixel(88, 100), 0);
}

TEST_F(ScreenTest, BitMaskKeepsTheLatchedPixels) {
  video_set_mode(kVideoModeVga);
  gc(0, 0x0F);
  gc(1, 0x0F);  // all planes from Set/Reset: colour 15
  (void)vga_memory_read(0);
  vga_memory_write(0, 0);
  gc(0, 0x02);  // colour 2 ...
  gc(8, 0xF0);  // ... in the left four pixels only
  (void)vga_memory_read(0);
  vga_memory_write(0, 0);
  EXPECT_EQ(screen_pixel(0, 0), 2);
  EXPECT_EQ(screen_pixel(3, 0), 2);
  EXPECT_EQ(screen_pixel(4, 0), 15);
  EXPECT_EQ(screen_pixel(7, 0), 15);
  // Out of the segment: nothing is written, nothing crashes.
  vga_memory_write(0x10000, 0xFF);
  EXPECT_EQ(vga_memory_read(0x12345), 0);
}

TEST_F(ScreenTest, Mode70PacksFourPixelsLeftmostLow) {
  video_set_mode(kVideoMode70);
  mode70_memory_write(256 * 3 + 1, 0xE4);  // pixels 3, 2, 1, 0 from the high bits down
  EXPECT_EQ(screen_pixel(4, 3), 0);
  EXPECT_EQ(screen_pixel(5, 3), 1);
  EXPECT_EQ(screen_pixel(6, 3), 2);
  EXPECT_EQ(screen_pixel(7, 3), 3);
  EXPECT_EQ(mode70_memory_read(256 * 3 + 1), 0xE4);
  // Set mode clears the screen.
  video_set_mode(kVideoMode70);
  EXPECT_EQ(screen_pixel(7, 3), 0);
}

TEST_F(ScreenTest, TeletypeCursorBackspaceAndLineEnds) {
  video_set_mode(kVideoModeVga);
  video_set_cursor_position(10, 5);
  for (unsigned char c : std::string("ab\bc\rd\nE")) dos_fast_output(c);
  EXPECT_EQ(screen_text_at(0, 5), 'd');
  EXPECT_EQ(screen_text_at(10, 5), 'a');
  EXPECT_EQ(screen_text_at(11, 5), 'c');
  EXPECT_EQ(screen_text_at(1, 6), 'E');
  EXPECT_EQ(screen_cursor_column(), 2);
  EXPECT_EQ(screen_cursor_row(), 6);
  // Backspace stops at column 0.
  video_set_cursor_position(0, 7);
  dos_fast_output('\b');
  EXPECT_EQ(screen_cursor_column(), 0);
  // The 80th column wraps to the next row.
  video_set_cursor_position(79, 8);
  dos_fast_output('x');
  EXPECT_EQ(screen_cursor_column(), 0);
  EXPECT_EQ(screen_cursor_row(), 9);
}

TEST_F(ScreenTest, LineFeedAtTheLastRowScrolls) {
  for (const auto& [mode, rows] : {std::pair{kVideoModeVga, 30}, std::pair{kVideoMode70, 15}}) {
    video_set_mode(mode);
    video_set_cursor_position(0, 0);
    dos_fast_output('T');
    video_set_cursor_position(0, rows - 1);
    dos_fast_output('B');
    // A dot of the B, one text row up after the scroll.
    int dot_y = -1, dot_x = -1;
    for (int y = 16 * (rows - 1); y < 16 * rows && dot_y < 0; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (screen_pixel(x, y) != 0) {
          dot_x = x;
          dot_y = y;
          break;
        }
      }
    }
    ASSERT_GE(dot_y, 0) << "no console font drew the B";
    dos_fast_output('\n');
    EXPECT_EQ(screen_cursor_row(), rows - 1);
    EXPECT_EQ(screen_text_at(0, rows - 2), 'B');
    EXPECT_EQ(screen_text_at(0, rows - 1), ' ');
    EXPECT_EQ(screen_text_at(0, 0), ' ');  // the T went off the top
    EXPECT_NE(screen_pixel(dot_x, dot_y - 16), 0);
    EXPECT_EQ(screen_pixel(dot_x, dot_y), 0);
  }
}

TEST_F(ScreenTest, PresentsBeforeAWaitOnlyWhenChanged) {
  rec.keyed = true;
  rec.keys = {0x2D78, 0x1C0D};  // x Enter
  video_set_mode(kVideoModeVga);
  unsigned char record[2 + 16] = {10, 0};
  ASSERT_EQ(platform::dos_buffered_input(record), 0);
  // The picture before the first key, then after the echoed x.
  EXPECT_EQ(rec.presents, 2);
  // The echo went into the screen.
  EXPECT_EQ(screen_text_at(0, 0), 'x');
  screen_present();
  EXPECT_EQ(rec.presents, 3);  // the CR moved the cursor
  screen_present();
  EXPECT_EQ(rec.presents, 3);
  video_set_mode(kVideoModeText);
  EXPECT_EQ(rec.ends, 1);
  EXPECT_EQ(rec.presents, 3);
}

TEST_F(ScreenTest, KeysTypedIntoThePresenter) {
  rec.keyed = true;
  rec.keys = {0x1E61, 0x3062, 0x1C0D};  // a b Enter
  video_set_mode(kVideoModeVga);
  unsigned char record[2 + 32] = {30, 0};
  ASSERT_EQ(platform::dos_buffered_input(record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), "ab");
  rec.keys = {0x4800};  // an extended key: 0, then its scan code
  EXPECT_EQ(platform::dos_direct_input(), 0);
  EXPECT_EQ(platform::dos_direct_input(), 0x48);
  // Before each key, as the screen changed each time (the CR moved the cursor).
  EXPECT_EQ(rec.presents, 4);
}

TEST_F(ScreenTest, ClosingTheWindowEndsTheTool) {
  EXPECT_EXIT(
      {
        // As the font viewers set it.
        screen_set_closed_action([] { platform::dos_exit(0); });
        rec.keyed = true;
        video_set_mode(kVideoModeVga);
        (void)platform::bios_key_read();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ScreenTest, CursorIsAnUnderlineUnlessHidden) {
  video_set_mode(kVideoModeVga);
  video_set_cursor_position(3, 2);
  screen_present();
  ASSERT_EQ(rec.last.size(), 640u * 480);
  EXPECT_EQ(rec.last[(2 * 16 + 15) * 640 + 3 * 8], 7);
  EXPECT_EQ(rec.last[(2 * 16 + 13) * 640 + 3 * 8], 0);
  video_set_cursor_shape(0x2000);
  screen_present();
  EXPECT_EQ(rec.last[(2 * 16 + 15) * 640 + 3 * 8], 0);
}

}  // namespace
}  // namespace screen
