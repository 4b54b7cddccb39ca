#include "screen/inline_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace screen {
namespace {

TEST(InlinePicture, GraphicsChosenFromTheAnswer) {
  TerminalAnswer none;
  TerminalAnswer plain;
  plain.complete = true;
  TerminalAnswer sixel = plain;
  sixel.sixel = true;
  TerminalAnswer kitty = sixel;
  kitty.kitty = true;
  struct Case {
    const char* name;
    TerminalAnswer answer;
    const char* term_program;
    bool utf8;
    InlineGraphics want;
  } cases[] = {
      {"no answer", none, nullptr, true, InlineGraphics::kNone},
      {"no answer in iTerm", none, "iTerm.app", true, InlineGraphics::kNone},
      {"kitty before sixel", kitty, nullptr, true, InlineGraphics::kKitty},
      {"iTerm", sixel, "iTerm.app", true, InlineGraphics::kIterm},
      {"sixel", sixel, "tmux", true, InlineGraphics::kSixel},
      {"characters", plain, nullptr, true, InlineGraphics::kSymbols},
      {"no characters outside UTF-8", plain, nullptr, false, InlineGraphics::kNone},
      {"sixel outside UTF-8", sixel, nullptr, false, InlineGraphics::kSixel},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_inline_graphics(c.answer, c.term_program, c.utf8), c.want) << c.name;
}

TEST(InlinePicture, DrawnWithinItsCells) {
  if (!inline_pictures_built()) GTEST_SKIP() << "dic is built without libchafa";
  // 40 x 10 pixels in 20 x 10 cells of 10 x 20 pixels: 20 columns and 2.5
  // rows keep its shape, at most 10 rows.
  std::vector<uint8_t> rgb(40 * 10 * 3, 0x80);
  std::string out;
  int rows = 0;
  ASSERT_TRUE(render_inline_picture(rgb.data(), 40, 10, 20, 10, 10, 20, InlineGraphics::kSymbols,
                                    out, rows));
  EXPECT_GE(rows, 1);
  EXPECT_LE(rows, 3);
  // Each row but the last ends with a carriage return and a line feed.
  size_t breaks = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\n') continue;
    ++breaks;
    EXPECT_TRUE(i > 0 && out[i - 1] == '\r');
  }
  EXPECT_EQ(breaks, static_cast<size_t>(rows - 1));
  for (InlineGraphics g : {InlineGraphics::kSixel, InlineGraphics::kKitty, InlineGraphics::kIterm})
    EXPECT_TRUE(render_inline_picture(rgb.data(), 40, 10, 20, 10, 0, 0, g, out, rows));
  // A cell size no font has (a terminal that says its window is a million
  // pixels wide) draws as the default cells do, not as a canvas that large.
  std::string usual, said_huge;
  ASSERT_TRUE(
      render_inline_picture(rgb.data(), 40, 10, 20, 10, 0, 0, InlineGraphics::kSixel, usual, rows));
  ASSERT_TRUE(render_inline_picture(rgb.data(), 40, 10, 20, 10, 12500, 40000,
                                    InlineGraphics::kSixel, said_huge, rows));
  EXPECT_EQ(said_huge, usual);
  // Nothing to draw, or nowhere to draw it.
  EXPECT_FALSE(
      render_inline_picture(rgb.data(), 0, 10, 20, 10, 0, 0, InlineGraphics::kSymbols, out, rows));
  EXPECT_FALSE(
      render_inline_picture(rgb.data(), 40, 10, 0, 10, 0, 0, InlineGraphics::kSymbols, out, rows));
  EXPECT_FALSE(
      render_inline_picture(rgb.data(), 40, 10, 20, 10, 0, 0, InlineGraphics::kNone, out, rows));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace screen
