#include "fonttools/gaiji_font.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fonttools/lister_console.h"
#include "screen/screen.h"

namespace fonttools {
namespace {

TEST(NextCode, StepsThroughTheCellsOfACodeRow) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0xA121, 0xA122}, {0xA17D, 0xA17E}, {0xA17E, 0xA221},
      {0xA47E, 0xA521}, {0xFF7E, 0x0021},  // 16-bit wrap-around
      {0x0040, 0x0041},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(next_code(from), to) << std::hex << from;
  // 752 glyphs advance the code by exactly 0x800.
  uint16_t c = 0xA121;
  for (int i = 0; i < 752; ++i) c = next_code(c);
  EXPECT_EQ(c, 0xA921);
}

TEST(FontKind, FromWidthAndHeight) {
  EXPECT_EQ(font_kind(16, 16), FontKind::kWide);
  EXPECT_EQ(font_kind(8, 16), FontKind::kNarrow);
  EXPECT_EQ(font_kind(24, 24), FontKind::kRejected);
  EXPECT_EQ(font_kind(16, 8), FontKind::kRejected);
  EXPECT_EQ(font_kind(0, 0), FontKind::kRejected);
}

// Records each cell's glyph number from the patterns drawn: glyph n's first
// two bytes are (n >> 8) + 1 and n & 0xFF, the others 0.
std::map<std::pair<int, int>, std::vector<uint8_t>> drawn;  // (x, y) of a dot row -> patterns
void record(int x, int y, int colour, uint8_t pattern) {
  EXPECT_EQ(colour, 15);
  EXPECT_EQ(x % 8, 0);
  drawn[{x, y}].push_back(pattern);
}

std::vector<uint8_t> numbered_glyphs(size_t count, size_t size) {
  std::vector<uint8_t> bytes(count * size, 0);
  for (size_t n = 0; n < count; ++n) {
    bytes[n * size] = static_cast<uint8_t>((n >> 8) + 1);
    bytes[n * size + 1] = static_cast<uint8_t>(n);
  }
  return bytes;
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::screen_reset();
    screen::screen_set_presenter(screen::make_null_presenter());
    screen::video_set_mode(screen::kVideoModeVga);
    lister_console_reset();
    drawn.clear();
  }
  static std::string text(int column, int row, int length) {
    std::string s;
    for (int i = 0; i < length; ++i)
      s += static_cast<char>(screen::screen_text_at(column + i, row));
    return s;
  }
  // The glyph number drawn in the cell at (x, y) (-1: the cell was not drawn).
  static int glyph_in(const GaijiFont& font, int x, int y) {
    const auto it = drawn.find({x, y});
    if (it == drawn.end()) return -1;
    if (font.kind == FontKind::kWide) {
      return (it->second.at(0) - 1) << 8 | drawn.at({x + 8, y}).at(0);
    }
    return (it->second.at(0) - 1) << 8 | drawn.at({x, y + 1}).at(0);
  }
  static GaijiFont font_of(FontKind kind, uint16_t start) {
    GaijiFont f;
    f.kind = kind;
    f.start_code = start;
    f.label_offset = kind == FontKind::kNarrow ? 0x80 : 0;
    return f;
  }
};

TEST_F(GridTest, WideFontFromA121) {
  const GaijiFont font = font_of(FontKind::kWide, 0xA121);
  const auto glyphs = numbered_glyphs(800, 32);
  draw_code_grid(font, 0xA121, 24, glyphs.data(), glyphs.size(), 15, record);
  // Column digits above the left half of each cell, in both halves.
  EXPECT_EQ(text(6, 0, 32), "0 1 2 3 4 5 6 7 8 9 A B C D E F ");
  EXPECT_EQ(text(45, 0, 32), "0 1 2 3 4 5 6 7 8 9 A B C D E F ");
  const std::pair<int, const char*> labels[] = {
      {1, "A120"}, {2, "A140"}, {3, "A160"}, {4, "A220"}, {24, "A860"}};
  for (const auto& [row, label] : labels) EXPECT_EQ(text(1, row, 4), label) << row;
  EXPECT_EQ(text(40, 1, 4), "A130");
  EXPECT_EQ(text(40, 2, 4), "A150");
  EXPECT_EQ(text(40, 3, 4), "A170");
  // Row 1: the cell under digit 0 stays empty, A121 is glyph 0 at x = 64.
  EXPECT_EQ(glyph_in(font, 48, 16), -1);
  EXPECT_EQ(glyph_in(font, 64, 16), 0);
  EXPECT_EQ(glyph_in(font, 360, 16), 15);  // A130
  // Row 3 ends with A17E (glyph 93) and leaves the last cell empty.
  EXPECT_EQ(glyph_in(font, cell_x(30), 48), 93);
  EXPECT_EQ(glyph_in(font, cell_x(31), 48), -1);
  // Row 4 begins a new code row with A221 at its second cell.
  EXPECT_EQ(glyph_in(font, 48, 64), -1);
  EXPECT_EQ(glyph_in(font, 64, 64), 94);
  // Each dot row of a wide cell is two 8-pixel rows.
  EXPECT_EQ(drawn.at({64, 16}).size(), 1u);
  EXPECT_EQ(drawn.at({72, 31}).size(), 1u);
}

TEST_F(GridTest, NarrowFontLabelsCarry80h) {
  const GaijiFont font = font_of(FontKind::kNarrow, 0xA121);
  const auto glyphs = numbered_glyphs(800, 16);
  draw_code_grid(font, 0xA121, 24, glyphs.data(), glyphs.size(), 15, record);
  EXPECT_EQ(text(1, 1, 4), "A1A0");
  EXPECT_EQ(text(40, 1, 4), "A1B0");
  EXPECT_EQ(text(1, 2, 4), "A1C0");
  EXPECT_EQ(text(40, 2, 4), "A1D0");
  EXPECT_EQ(text(1, 3, 4), "A1E0");
  EXPECT_EQ(text(40, 3, 4), "A1F0");
  EXPECT_EQ(text(1, 4, 4), "A2A0");
  EXPECT_EQ(text(40, 24, 4), "A8F0");
  EXPECT_EQ(glyph_in(font, 64, 16), 0);
  EXPECT_EQ(glyph_in(font, 64, 64), 94);
  // Only the left 8 pixel columns of a narrow cell are drawn.
  std::set<int> lefts;
  for (int k = 0; k < 32; ++k) lefts.insert(cell_x(k));
  for (const auto& [pos, patterns] : drawn) EXPECT_EQ(lefts.count(pos.first), 1u) << pos.first;
}

TEST_F(GridTest, StartInTheRightHalf) {
  for (const uint16_t start : {0xA131, 0xA15F, 0xA17E}) {
    SetUp();
    const GaijiFont font = font_of(FontKind::kWide, start);
    const auto glyphs = numbered_glyphs(800, 32);
    draw_code_grid(font, start, 24, glyphs.data(), glyphs.size(), 15, record);
    char label[8];
    std::snprintf(label, sizeof label, "%04X", start & 0xFFF0);
    EXPECT_EQ(text(1, 1, 4), label);
    EXPECT_EQ(text(40, 1, 4), "    ") << std::hex << start;
    EXPECT_EQ(glyph_in(font, cell_x(start & 0x1F), 16), 0);
    EXPECT_EQ(glyph_in(font, cell_x((start & 0x1F) - 1), 16), -1);
  }
  // A start of A130 begins at k = 16, where the right half's label is printed.
  SetUp();
  const auto glyphs = numbered_glyphs(800, 32);
  draw_code_grid(font_of(FontKind::kWide, 0xA130), 0xA130, 2, glyphs.data(), glyphs.size(), 15,
                 record);
  EXPECT_EQ(text(40, 1, 4), "A130");
}

TEST_F(GridTest, FourteenRowsShow439Glyphs) {
  const GaijiFont font = font_of(FontKind::kWide, 0xA121);
  const auto glyphs = numbered_glyphs(800, 32);
  draw_code_grid(font, 0xA121, 14, glyphs.data(), glyphs.size(), 15, record);
  EXPECT_EQ(drawn.size() / 32, 439u);  // 16 dot rows of two halves per cell
  EXPECT_EQ(text(1, 13, 4), "A520");
  EXPECT_EQ(text(40, 14, 4), "A550");
  EXPECT_EQ(glyph_in(font, cell_x(31), 16 * 14), 438);  // A55F
}

TEST_F(GridTest, AHeaderOnlyFontShowsBlankCellsWithLabels) {
  const GaijiFont font = font_of(FontKind::kWide, 0xA121);
  draw_code_grid(font, 0xA121, 24, nullptr, 0, 15, record);
  EXPECT_EQ(drawn.size(), 752u * 32);
  for (const auto& [pos, patterns] : drawn) {
    for (uint8_t p : patterns) EXPECT_EQ(p, 0);
  }
  EXPECT_EQ(text(1, 24, 4), "A860");
}

TEST_F(GridTest, ALowByteOutsideTheCodeRowReadsNoByteBeyondTheGlyphs) {
  // Start codes whose low byte is below 21h or above 7Eh run up to 32 cells
  // a row; what lies beyond the glyph bytes shows blank.
  for (const uint16_t start : {0xA100, 0xA180, 0xA1FF}) {
    SetUp();
    const GaijiFont font = font_of(FontKind::kWide, start);
    std::vector<uint8_t> glyphs(100 * 32, 0xFF);
    draw_code_grid(font, start, 24, glyphs.data(), glyphs.size(), 15, record);
    size_t inked = 0;
    for (const auto& [pos, patterns] : drawn) {
      for (uint8_t p : patterns) inked += p == 0xFF;
    }
    EXPECT_EQ(inked, 100u * 32) << std::hex << start;
    EXPECT_LE(drawn.size() / 32, 768u);
  }
}

}  // namespace
}  // namespace fonttools
