#include "screen/presenter_parts.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace screen {
namespace {

TEST(PresenterFit, ChoosesTheLargestWholeFactorOrTheSmallestDivisor) {
  struct Case {
    int width, height, avail_w, avail_h;
    bool reduce;
    int up, down, fit_w, fit_h;
  };
  const Case cases[] = {
      {640, 480, 1280, 1024, false, 2, 1, 1280, 960},  // twice on a 1280 x 1024 display
      {640, 480, 1280, 959, false, 1, 1, 640, 480},    // one pixel short of twice
      {640, 480, 640, 480, false, 1, 1, 640, 480},     // exactly its size
      {640, 480, 2560, 1440, false, 3, 1, 1920, 1440},
      {640, 480, 600, 400, false, 1, 1, 640, 480},  // a window is never smaller
      {640, 480, 200, 100, true, 1, 5, 128, 96},    // 80 x 50 cells of half blocks
      {640, 480, 639, 480, true, 1, 2, 320, 240},
      {640, 480, 213, 480, true, 1, 4, 160, 120},  // ceil(640/213) = 4: 160 fits, 214 not
      {640, 480, 0, 0, true, 1, 1, 640, 480},      // no room known: as it is
  };
  for (const Case& c : cases) {
    const Fit fit = choose_fit(c.width, c.height, c.avail_w, c.avail_h, c.reduce);
    SCOPED_TRACE(testing::Message() << c.avail_w << "x" << c.avail_h);
    EXPECT_EQ(fit.up, c.up);
    EXPECT_EQ(fit.down, c.down);
    EXPECT_EQ(fit.width, c.fit_w);
    EXPECT_EQ(fit.height, c.fit_h);
    if (fit.reduced()) {
      EXPECT_LE(fit.width, c.avail_w);
      EXPECT_LE(fit.height, c.avail_h);
    }
  }
}

const uint32_t kGreys[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

Frame frame_of(int width, int height, int aspect, const uint8_t* pixels) {
  Frame frame;
  frame.mode = aspect == 2 ? 0x70 : 0x12;
  frame.width = width;
  frame.height = height;
  frame.pixel_aspect = aspect;
  frame.pixels = pixels;
  frame.palette = kGreys;
  frame.palette_size = 4;
  return frame;
}

TEST(PresenterFit, LineDoublesAndEnlarges) {
  const uint8_t pixels[] = {0, 1,  //
                            2, 3};
  Fit fit;
  fit.up = 2;
  const Picture picture = fit_frame(frame_of(2, 2, 2, pixels), fit);
  ASSERT_EQ(picture.width, 4);
  ASSERT_EQ(picture.height, 8);
  const std::vector<uint8_t> want = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1,
                                     2, 2, 3, 3, 2, 2, 3, 3, 2, 2, 3, 3, 2, 2, 3, 3};
  EXPECT_EQ(picture.values, want);
  EXPECT_EQ(picture.colour(3, 7), 0xFFFFFFu);
}

TEST(PresenterFit, ReductionKeepsThinStrokes) {
  // Blocks of 2 x 2: one lone stroke pixel, a mostly-3 block, an empty
  // block, and a right edge block only half inside the frame.
  const uint8_t pixels[] = {0, 0, 3, 3, 0, 0, 2,  //
                            0, 1, 3, 0, 0, 0, 0};
  Fit fit;
  fit.down = 2;
  const Picture picture = fit_frame(frame_of(7, 2, 1, pixels), fit);
  ASSERT_EQ(picture.width, 4);
  ASSERT_EQ(picture.height, 1);
  EXPECT_EQ(picture.values, (std::vector<uint8_t>{1, 3, 0, 2}));
}

TEST(PresenterFit, PixelValuesBeyondThePaletteShowColourZero) {
  const uint8_t pixels[] = {9, 3};
  const Picture picture = fit_frame(frame_of(2, 1, 1, pixels), Fit{});
  EXPECT_EQ(picture.colour(0, 0), 0x000000u);
  EXPECT_EQ(picture.colour(1, 0), 0xFFFFFFu);
}

Picture picture_of(int width, int height, std::vector<uint8_t> values,
                   std::vector<uint32_t> palette) {
  Picture p;
  p.width = width;
  p.height = height;
  p.values = std::move(values);
  p.palette = std::move(palette);
  return p;
}

TEST(PresenterBlocks, TwoPixelsPerCellInTrueColour) {
  // Three rows: the last text row has only its upper half.
  const Picture picture = picture_of(2, 3, {1, 0, 1, 2, 2, 0}, {0x000000, 0xFFFFFF, 0xFF0000});
  const std::vector<std::string> rows = render_half_blocks(picture, ColourDepth::kTrue, 5, 7);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            "\x1b[5;7H"
            "\x1b[48;2;255;255;255m "                    // both halves white: a space on white
            "\x1b[38;2;0;0;0;48;2;255;0;0m\xe2\x96\x80"  // black over red
            "\x1b[0m");
  EXPECT_EQ(rows[1],
            "\x1b[6;7H"
            "\x1b[38;2;255;0;0;48;2;0;0;0m\xe2\x96\x80"  // red over nothing (colour 0)
            " "                                          // black: no colour change
            "\x1b[0m");
}

TEST(PresenterBlocks, TwoHundredFiftySixColours) {
  const Picture picture = picture_of(1, 2, {1, 2}, {0x000000, 0xFFFFFF, 0xFF0000});
  const std::vector<std::string> rows = render_half_blocks(picture, ColourDepth::k256, 1, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "\x1b[1;1H\x1b[38;5;231;48;5;196m\xe2\x96\x80\x1b[0m");
}

// Without half blocks (a charset that lacks them) each pixel is two spaces
// on its colour, one text row per pixel row, and no byte above 7Fh.
TEST(PresenterBlocks, ColourSpacesTwoCellsPerPixel) {
  const Picture picture = picture_of(3, 2, {1, 1, 0, 2, 1, 9}, {0x000000, 0xFFFFFF, 0xFF0000});
  const std::vector<std::string> rows = render_colour_spaces(picture, ColourDepth::kTrue, 5, 7);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            "\x1b[5;7H"
            "\x1b[48;2;255;255;255m    "  // two white pixels: one colour change
            "\x1b[48;2;0;0;0m  "          // colour 0
            "\x1b[0m");
  EXPECT_EQ(rows[1],
            "\x1b[6;7H"
            "\x1b[48;2;255;0;0m  "
            "\x1b[48;2;255;255;255m  "
            "\x1b[48;2;0;0;0m  "  // a value past the palette: colour 0
            "\x1b[0m");
  const std::vector<std::string> indexed = render_colour_spaces(picture, ColourDepth::k256, 1, 1);
  ASSERT_EQ(indexed.size(), 2u);
  EXPECT_EQ(indexed[1], "\x1b[2;1H\x1b[48;5;196m  \x1b[48;5;231m  \x1b[48;5;16m  \x1b[0m");
}

TEST(PresenterBlocks, NearestXterm256Colour) {
  const std::pair<uint32_t, int> cases[] = {
      {0x000000, 16}, {0xFFFFFF, 231}, {0xFF0000, 196}, {0xAA0000, 124},
      {0x5555FF, 63}, {0x808080, 244}, {0x555555, 240}, {0xAAAAAA, 248},
  };
  for (const auto& [rgb, index] : cases) EXPECT_EQ(nearest_xterm256(rgb), index) << std::hex << rgb;
}

TEST(PresenterSixel, BandsOfSixRowsOneLinePerColour) {
  // Column 0 white, column 1 black, seven rows: two bands.
  const Picture picture =
      picture_of(2, 7, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {0x000000, 0xFFFFFF});
  EXPECT_EQ(encode_sixel(picture),
            "\x1bP0;1;0q\"1;1;2;7"
            "#0;2;0;0;0#1;2;100;100;100"
            "#0?~$#1~"   // band 1: colour 0 in column 1, colour 1 in column 0
            "-#0?@$#1@"  // band 2: the seventh row only
            "\x1b\\");
}

TEST(PresenterSixel, RunsAreCountedAndUnusedColoursLeftOut) {
  const Picture picture =
      picture_of(10, 1, std::vector<uint8_t>(10, 2), {0x000000, 0x00AA00, 0xAA5500});
  EXPECT_EQ(encode_sixel(picture),
            "\x1bP0;1;0q\"1;1;10;1#0;2;0;0;0#1;2;0;67;0#2;2;67;33;0#2!10@\x1b\\");
}

std::string unbase64(const std::string& s) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) return "<bad>";
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  return out;
}

TEST(PresenterKitty, ChunkedCompressedRgb) {
  // Random values compress poorly, so the image takes several chunks.
  std::mt19937 random(7);
  std::vector<uint8_t> values(200 * 150);
  for (uint8_t& v : values) v = static_cast<uint8_t>(random() % 4);
  const Picture picture = picture_of(200, 150, values, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF});
  const std::string out = encode_kitty(picture, 1);

  std::vector<std::pair<std::string, std::string>> chunks;  // control keys, payload
  size_t pos = 0;
  while (pos < out.size()) {
    ASSERT_EQ(out.compare(pos, 3, "\x1b_G"), 0) << pos;
    const size_t end = out.find("\x1b\\", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string body = out.substr(pos + 3, end - pos - 3);
    const size_t semi = body.find(';');
    ASSERT_NE(semi, std::string::npos);
    chunks.emplace_back(body.substr(0, semi), body.substr(semi + 1));
    pos = end + 2;
  }
  ASSERT_GT(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].first, "a=T,f=24,s=200,v=150,i=1,p=1,q=2,C=1,o=z,m=1");
  std::string payload;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(chunks[i].first, i + 1 < chunks.size() ? "q=2,m=1" : "q=2,m=0");
    }
    EXPECT_LE(chunks[i].second.size(), 4096u);
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(chunks[i].second.size() % 4, 0u);
    }
    payload += chunks[i].second;
  }
  const std::string packed = unbase64(payload);
  std::vector<unsigned char> rgb(200 * 150 * 3 + 16);
  uLongf size = static_cast<uLongf>(rgb.size());
  ASSERT_EQ(uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  ASSERT_EQ(size, 200u * 150u * 3u);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t c = picture.palette[values[i]];
    ASSERT_EQ(rgb[i * 3], c >> 16 & 0xFF) << i;
    ASSERT_EQ(rgb[i * 3 + 1], c >> 8 & 0xFF) << i;
    ASSERT_EQ(rgb[i * 3 + 2], c & 0xFF) << i;
  }
}

TEST(PresenterAnswer, ReadsTheTerminalsAnswers) {
  struct Case {
    const char* bytes;
    bool complete, kitty, sixel;
    int pixel_w, pixel_h;
    int sixel_max_w = 0, sixel_max_h = 0;
  };
  const Case cases[] = {
      // kitty: graphics OK, its size, then the device attributes
      {"\x1b_Gi=31;OK\x1b\\\x1b[4;960;1280t\x1b[?62;c", true, true, false, 1280, 960},
      // xterm -ti vt340: sixel among the features
      {"\x1b[4;384;640t\x1b[?63;1;2;4;6;9;15;22c", true, false, true, 640, 384},
      // a terminal without graphics
      {"\x1b[?64;1;2;6;9;15;18;21;22c", true, false, false, 0, 0},
      // the Linux console: class 6 is no feature list
      {"\x1b[?6c", true, false, false, 0, 0},
      // a kitty graphics error is no kitty graphics
      {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;4c", true, false, true, 0, 0},
      // an answer about another image is not ours
      {"\x1b_Gi=7;OK\x1b\\\x1b[?62c", true, false, false, 0, 0},
      // keys typed before the answers are passed over
      {"ab\x1b[A\x1b[?1;2c", true, false, false, 0, 0},
      // not finished yet
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;4", false, true, false, 0, 0},
      {"\x1b_Gi=31;O", false, false, false, 0, 0},
      {"", false, false, false, 0, 0},
      // xterm: the largest sixel image, and no size (window operations off)
      {"\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c", true, false, true, 0, 0, 1000, 1000},
      // the largest image queried and refused
      {"\x1b[?2;3;0S\x1b[?62;4c", true, false, true, 0, 0},
      // a size of zero is no size
      {"\x1b[4;0;0t\x1b[?62c", true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    const TerminalAnswer a = parse_terminal_answer(c.bytes);
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(a.complete, c.complete);
    EXPECT_EQ(a.kitty, c.kitty);
    EXPECT_EQ(a.sixel, c.sixel);
    EXPECT_EQ(a.pixel_width, c.pixel_w);
    EXPECT_EQ(a.pixel_height, c.pixel_h);
    EXPECT_EQ(a.sixel_max_width, c.sixel_max_w);
    EXPECT_EQ(a.sixel_max_height, c.sixel_max_h);
  }
}

TEST(PresenterWindowKeys, KeysGiveBiosKeystrokeWords) {
  struct Case {
    SDL_Keycode key;
    uint16_t mods;
    uint16_t word;
  };
  const Case cases[] = {
      {SDLK_a, 0, 0},  // comes as text
      {SDLK_a, KMOD_LCTRL, 0x1E01},
      {SDLK_a, KMOD_RCTRL | KMOD_LSHIFT, 0x1E01},
      {SDLK_x, KMOD_LALT, 0x2D00},
      {SDLK_1, KMOD_LALT, 0x7800},
      {SDLK_SPACE, 0, 0},
      {SDLK_RETURN, 0, 0x1C0D},
      {SDLK_KP_ENTER, 0, 0x1C0D},
      {SDLK_ESCAPE, 0, 0x011B},
      {SDLK_BACKSPACE, 0, 0x0E08},
      {SDLK_TAB, 0, 0x0F09},
      {SDLK_TAB, KMOD_LSHIFT, 0x0F00},
      {SDLK_F1, 0, 0x3B00},
      {SDLK_F10, 0, 0x4400},
      {SDLK_F1, KMOD_LSHIFT, 0x5400},
      {SDLK_F1, KMOD_LCTRL, 0x5E00},
      {SDLK_F1, KMOD_LALT, 0x6800},
      {SDLK_F11, 0, 0x8500},
      {SDLK_F12, 0, 0x8600},
      {SDLK_UP, 0, 0x4800},
      {SDLK_DOWN, 0, 0x5000},
      {SDLK_LEFT, 0, 0x4B00},
      {SDLK_RIGHT, 0, 0x4D00},
      {SDLK_PAGEUP, 0, 0x4900},
      {SDLK_PAGEDOWN, 0, 0x5100},
      {SDLK_HOME, 0, 0x4700},
      {SDLK_END, 0, 0x4F00},
      {SDLK_INSERT, 0, 0x5200},
      {SDLK_DELETE, 0, 0x5300},
      {SDLK_KP_8, 0, 0x4800},  // keypad without Num Lock: the grey keys' words
      {SDLK_KP_PERIOD, 0, 0x5300},
      {SDLK_KP_8, KMOD_NUM, 0},       // with Num Lock: a digit, as text
      {SDLK_LSHIFT, KMOD_LSHIFT, 0},  // modifiers alone give nothing
      {SDLK_CAPSLOCK, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_key_word(c.key, c.mods), c.word)
        << SDL_GetKeyName(c.key) << " mods " << std::hex << c.mods;
  }
}

TEST(PresenterWindowKeys, TextGivesCharactersWithScanCodesOrShiftJisBytes) {
  const std::pair<const char*, std::vector<uint16_t>> cases[] = {
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {" ", {0x3920}},
      {"/!", {0x352F, 0x0221}},
      {"あ", {0x0082, 0x00A0}},
      {"a漢", {0x1E61, 0x008A, 0x00BF}},
      {"ｱ", {0x00B1}},                                 // half-width katakana: one byte
      {"é", {0x0081, 0x00AC}},                         // no Shift-JIS form: the geta mark
      {"\x01", {}},                                    // control characters come as keys
      {"\xe3\x81", {0x0081, 0x00AC, 0x0081, 0x00AC}},  // a cut character: bytes, one each
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(window_text_words(text), words) << text;
}

}  // namespace
}  // namespace screen
