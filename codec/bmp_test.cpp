#include "codec/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace codec {
namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap written byte by byte: the 14-byte file header, a 40-byte info
// header, the palette (BGRx each) and the rows as given (already padded).
Bytes bitmap(int32_t width, int32_t height, uint32_t bits, const Bytes& palette, const Bytes& rows,
             uint32_t compression = 0) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 10, static_cast<uint32_t>(54 + palette.size()));
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  put32(b, 22, static_cast<uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, bits);
  put32(b, 30, compression);
  std::copy(palette.begin(), palette.end(), std::back_inserter(b));
  b.insert(b.end(), rows.begin(), rows.end());
  put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// Each depth read to the same 2 x 2 picture: red, green over blue, white
// (top row first).
TEST(Bmp, EveryDepthDecodesToTheSamePixels) {
  const Bytes want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  // Palette: 0 red, 1 green, 2 blue, 3 white (blue, green, red, unused).
  const Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      // Bottom-up: the last row of the picture comes first.
      {"24 bits", bitmap(2, 2, 24, {},
                         {255, 0, 0, 255, 255, 255, 0, 0,  //
                          0, 0, 255, 0, 255, 0, 0, 0})},
      {"24 bits top-down", bitmap(2, -2, 24, {},
                                  {0, 0, 255, 0, 255, 0, 0, 0,  //
                                   255, 0, 0, 255, 255, 255, 0, 0})},
      {"32 bits", bitmap(2, 2, 32, {},
                         {255, 0, 0, 0, 255, 255, 255, 0,  //
                          0, 0, 255, 0, 0, 255, 0, 0})},
      {"16 bits", bitmap(2, 2, 16, {}, {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03})},
      {"8 bits", bitmap(2, 2, 8, palette, {2, 3, 0, 0, 0, 1, 0, 0})},
      {"4 bits", bitmap(2, 2, 4, palette, {0x23, 0, 0, 0, 0x01, 0, 0, 0})},
      {"1 bit", bitmap(2, 2, 1, {0, 0, 255, 0, 255, 255, 255, 0}, {0x40, 0, 0, 0, 0x00, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage image;
    ASSERT_EQ(decode_bmp(c.file.data(), c.file.size(), image), "");
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    if (std::string(c.name) == "1 bit") {
      // Two colours only: red, red over red, white.
      EXPECT_EQ(image.rgb, (Bytes{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255}));
    } else {
      EXPECT_EQ(image.rgb, want);
    }
  }
}

// A palette index past the colours the file has is black; the file's
// colour count is kept even when the palette would have room for more.
TEST(Bmp, IndexPastThePaletteIsBlack) {
  Bytes file = bitmap(2, 1, 8, {0, 0, 255, 0}, {0, 7, 0, 0});
  put32(file, 46, 1);
  RgbImage image;
  ASSERT_EQ(decode_bmp(file.data(), file.size(), image), "");
  EXPECT_EQ(image.rgb, (Bytes{255, 0, 0, 0, 0, 0}));
}

// Malformed and oversized bitmaps give a reason and no picture; none reads
// past its bytes (the sanitizer build checks that).
TEST(Bmp, MalformedBitmapsAreRefused) {
  const Bytes good = bitmap(2, 2, 24, {}, Bytes(16, 0));
  auto with = [&](size_t at, uint32_t v) {
    Bytes b = good;
    put32(b, at, v);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "truncated"},
      {"header cut", Bytes(good.begin(), good.begin() + 53), "truncated"},
      {"pixels cut", Bytes(good.begin(), good.end() - 1), "truncated"},
      {"not BM",
       [&] {
         Bytes b = good;
         b[0] = 'X';
         return b;
       }(),
       "not a bitmap"},
      {"header size past the end", with(14, 1000), "malformed header"},
      {"header size too small", with(14, 12), "malformed header"},
      {"pixels past the end", with(10, 0xFFFFFFF0), "truncated"},
      {"10000 x 10000", bitmap(10000, 10000, 24, {}, Bytes(64, 0)), "too large"},
      {"widest", bitmap(0x7FFFFFFF, 1, 24, {}, Bytes(64, 0)), "too large"},
      {"lowest", bitmap(1, INT32_MIN, 24, {}, Bytes(64, 0)), "no pixels"},
      {"no width", bitmap(0, 2, 24, {}, {}), "no pixels"},
      {"negative width", bitmap(-2, 2, 24, {}, Bytes(16, 0)), "no pixels"},
      {"no height", bitmap(2, 0, 24, {}, {}), "no pixels"},
      {"run-length", bitmap(2, 2, 8, {}, Bytes(8, 0), 1), "compressed bitmaps are not read"},
      {"depth 3", bitmap(2, 2, 3, {}, Bytes(8, 0)), "unknown pixel depth"},
      {"palette cut", bitmap(2, 2, 8, {}, {}), "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage image;
    EXPECT_EQ(decode_bmp(c.file.data(), c.file.size(), image), c.reason);
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.rgb.empty());
  }
}

}  // namespace
}  // namespace codec
