// The presenters' pure parts: fitting, scaling, the terminal picture forms
// and the reading of the terminal's answers.
#include "screen/presenter_parts.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace screen {
namespace {

// Division rounded up, for a >= 0 and b > 0: 640 by 3 is 642 / 3 = 214, where plain division would
// lose the last pixel at 213.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

int channel(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// The squared distance orders colours as the distance itself would, without a root; its largest
// value, 3 * 255 * 255 = 195075, fits an int.
int distance2(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    const int c = channel(a, shift) - channel(b, shift);
    d += c * c;
  }
  return d;
}

// The colour of xterm's 256-colour index i (16-255).
uint32_t xterm256_colour(int i) {
  // The grey ramp: 232 is level 8 and each index adds 10, up to 238 at 255.
  if (i >= 232) {
    const uint32_t g = static_cast<uint32_t>(8 + 10 * (i - 232));
    return g << 16 | g << 8 | g;
  }
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  // The 6 x 6 x 6 cube, red changing slowest: for index 110, c is 94, which gives steps 2, 3 and
  // 4, so levels 135, 175 and 215.
  const int c = i - 16;
  return static_cast<uint32_t>(kLevels[c / 36]) << 16 |
         static_cast<uint32_t>(kLevels[c / 6 % 6]) << 8 | static_cast<uint32_t>(kLevels[c % 6]);
}

void append_int(std::string& out, int n) {
  char buf[16];
  const int len = std::snprintf(buf, sizeof buf, "%d", n);
  out.append(buf, static_cast<size_t>(len));
}

// Appends the SGR parameters that select a colour: 38 (foreground) or 48
// (background) with the 24-bit or the 256-colour form.
void append_colour(std::string& out, int which, uint32_t ink, ColourDepth depth) {
  append_int(out, which);
  // The ink must come from palette_inks with the same depth: it is 0xRRGGBB here and a palette
  // index in the other branch.
  if (depth == ColourDepth::kTrue) {
    out += ";2;";
    append_int(out, channel(ink, 16));
    out += ';';
    append_int(out, channel(ink, 8));
    out += ';';
    append_int(out, channel(ink, 0));
  } else {
    out += ";5;";
    append_int(out, static_cast<int>(ink));
  }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const unsigned char* data, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t b0 = data[i];
    // Bytes past the end count as zero and their digits become '='. The single byte 0x4D gives n =
    // 0x4D0000 and so "TQ==".
    const uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
    const uint32_t n = b0 << 16 | b1 << 8 | b2;
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += i + 1 < size ? kBase64[n >> 6 & 63] : '=';
    out += i + 2 < size ? kBase64[n & 63] : '=';
  }
  return out;
}

// Splits a parameter string "a;b;c" into its numbers (-1 for an empty or
// malformed one).
std::vector<int> parameters(std::string_view s) {
  std::vector<int> out;
  int value = -1;
  for (char c : s) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // Held after each digit, so that value * 10 + 9 stays within an int however many digits the
      // terminal sends.
      if (value > 1000000) value = 1000000;
    } else {
      value = -1;
    }
  }
  // The last number has no semicolon after it. An empty string therefore gives one entry of -1,
  // and the list is never empty.
  out.push_back(value);
  return out;
}

// The ink of each palette entry: the colour itself, or its 256-colour index.
std::vector<uint32_t> palette_inks(const Picture& picture, ColourDepth depth) {
  // Matching is done once per palette entry rather than per pixel, as each 256-colour match
  // compares 240 colours.
  std::vector<uint32_t> ink(picture.palette.size());
  for (size_t i = 0; i < ink.size(); ++i) {
    ink[i] = depth == ColourDepth::kTrue
                 ? picture.palette[i]
                 : static_cast<uint32_t>(nearest_xterm256(picture.palette[i]));
  }
  return ink;
}

// The cursor moved to (row, column), 1-based.
std::string cursor_to(int row, int column) {
  std::string s = "\x1b[";
  append_int(s, row);
  s += ';';
  append_int(s, column);
  s += 'H';
  return s;
}

}  // namespace

// Scales by whole factors only, so that pixels stay even. A 640 x 480 picture in 1300 x 1000 gets
// up = 2 and 1280 x 960. One that does not fit is reduced only with allow_reduce; otherwise the
// factors keep their defaults and the result may exceed the area.
Fit choose_fit(int width, int height, int avail_w, int avail_h, bool allow_reduce) {
  Fit fit;
  fit.width = width;
  fit.height = height;
  if (width <= 0 || height <= 0) return fit;
  if (avail_w >= width && avail_h >= height) {
    fit.up = std::min(avail_w / width, avail_h / height);
  } else if (allow_reduce && avail_w > 0 && avail_h > 0) {
    // The larger divisor makes both sides fit: 640 x 480 in 320 x 100 needs 2 and 5, so it is
    // divided by 5 to 128 x 96.
    fit.down = std::max(ceil_div(width, avail_w), ceil_div(height, avail_h));
  }
  // fit_frame works out the picture's size with the same formulas; change both together, or the
  // layout and the picture will differ.
  fit.width = fit.down > 1 ? ceil_div(width, fit.down) : width * fit.up;
  fit.height = fit.down > 1 ? ceil_div(height, fit.down) : height * fit.up;
  return fit;
}

// The height once each pixel is made square: 240 rows with aspect 2 count as 480. An aspect below
// 1 is taken as 1.
int frame_square_height(const Frame& frame) {
  return frame.height * std::max(1, frame.pixel_aspect);
}

// The caller keeps x and y inside the picture and the palette non-empty; neither is checked. A
// value beyond the palette takes entry 0.
uint32_t Picture::colour(int x, int y) const {
  const uint8_t v =
      values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  return v < palette.size() ? palette[v] : palette[0];
}

// Copies palette and pixel values out of the frame, so the picture does not depend on the frame's
// buffers afterwards. The frame is first seen as square pixels, then enlarged or reduced by the
// factors of fit.
Picture fit_frame(const Frame& frame, const Fit& fit) {
  Picture picture;
  const int aspect = std::max(1, frame.pixel_aspect);
  const int src_w = std::max(0, frame.width);
  const int src_h = std::max(0, frame.height) * aspect;
  if (frame.palette != nullptr && frame.palette_size > 0) {
    // Pixel values are bytes, so entries past 256 could not be reached.
    picture.palette.assign(frame.palette, frame.palette + std::min(frame.palette_size, 256));
  } else {
    picture.palette = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  }
  // The pixel value at a square-pixel position of the frame.
  auto value = [&](int x, int y) -> uint8_t {
    if (frame.pixels == nullptr) return 0;
    // With aspect 2, square rows 0 and 1 both read frame row 0. The stride is the frame's width,
    // without padding.
    return frame.pixels[static_cast<size_t>(y / aspect) * static_cast<size_t>(src_w) +
                        static_cast<size_t>(x)];
  };
  // The palette is filled by now, so even an empty picture has colours for those that read entry
  // 0.
  if (src_w == 0 || src_h == 0) return picture;
  const int up = std::max(1, fit.up);
  const int down = std::max(1, fit.down);
  picture.width = down > 1 ? ceil_div(src_w, down) : src_w * up;
  picture.height = down > 1 ? ceil_div(src_h, down) : src_h * up;
  picture.values.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  uint8_t* out = picture.values.data();
  if (down == 1) {
    for (int y = 0; y < picture.height; ++y) {
      // Each pixel is repeated up times both ways: with up = 3, columns 0 to 2 all read column 0.
      for (int x = 0; x < picture.width; ++x) *out++ = value(x / up, y / up);
    }
    return picture;
  }
  std::array<int, 256> counts;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      counts.fill(0);
      // Blocks at the right and bottom edges may be partial. With 640 columns and down = 3, the
      // last block starts at 639 and is one pixel wide.
      const int x_end = std::min(src_w, (x + 1) * down);
      const int y_end = std::min(src_h, (y + 1) * down);
      for (int sy = y * down; sy < y_end; ++sy) {
        for (int sx = x * down; sx < x_end; ++sx) ++counts[value(sx, sy)];
      }
      int best = 0;
      // The commonest value other than 0 wins, and 0 is kept only when the block holds nothing
      // else: eight pixels of 0 and one of 5 give 5. Thin strokes on a background of 0 thus
      // survive reduction. On a tie the lower value stays.
      for (int v = 1; v < 256; ++v) {
        if (counts[v] > 0 && (best == 0 || counts[v] > counts[best])) best = v;
      }
      *out++ = static_cast<uint8_t>(best);
    }
  }
  return picture;
}

int nearest_xterm256(uint32_t rgb) {
  // Indexes 0 to 15 are left out because users can redefine them in their terminals. On a tie the
  // lower index stays: 0x040404 is as far from 16 (black) as from 232, and gives 16.
  int best = 16;
  int best_d = distance2(rgb, xterm256_colour(16));
  for (int i = 17; i < 256; ++i) {
    const int d = distance2(rgb, xterm256_colour(i));
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Each text row shows two picture rows: an upper half block has its top in the foreground colour
// and its bottom in the background colour. Each string places its own cursor, so rows can be
// written separately.
std::vector<std::string> render_half_blocks(const Picture& picture, ColourDepth depth, int top,
                                            int left) {
  const std::vector<uint32_t> ink = palette_inks(picture, depth);
  auto ink_at = [&](int x, int y) {
    const uint8_t v =
        y < picture.height ? picture.values[static_cast<size_t>(y) * picture.width + x] : 0;
    return v < ink.size() ? ink[v] : ink[0];
  };
  std::vector<std::string> rows;
  // Rounded up for odd heights: 5 picture rows take 3 text rows, and the missing lower half of the
  // last is drawn as value 0.
  const int text_rows = (picture.height + 1) / 2;
  rows.reserve(static_cast<size_t>(text_rows));
  for (int r = 0; r < text_rows; ++r) {
    std::string s = cursor_to(top + r, left);
    // No 32-bit ink equals -1 in 64 bits, so the first cell of a row sets the colours it needs.
    // This must restart per row, as the row's end resets the terminal's colours.
    int64_t fg = -1;
    int64_t bg = -1;
    for (int x = 0; x < picture.width; ++x) {
      // Inks are compared, not pixel values, so two palette entries that share a 256-colour index
      // count as alike.
      const uint32_t upper = ink_at(x, 2 * r);
      const uint32_t lower = ink_at(x, 2 * r + 1);
      // Both halves alike: a space in the background colour.
      const bool set_fg = upper != lower && fg != upper;
      const bool set_bg = bg != lower;
      if (set_fg || set_bg) {
        s += "\x1b[";
        if (set_fg) append_colour(s, 38, upper, depth);
        if (set_fg && set_bg) s += ';';
        if (set_bg) append_colour(s, 48, lower, depth);
        s += 'm';
        if (set_fg) fg = upper;
        if (set_bg) bg = lower;
      }
      s += upper == lower ? " " : "\xe2\x96\x80";
    }
    // Without the reset the last background could carry over to text written after the row.
    s += "\x1b[0m";
    rows.push_back(std::move(s));
  }
  return rows;
}

// One picture pixel becomes two spaces, roughly square in cells twice as tall as wide. A picture
// of width W takes 2 * W columns, and the output is plain ASCII.
std::vector<std::string> render_colour_spaces(const Picture& picture, ColourDepth depth, int top,
                                              int left) {
  const std::vector<uint32_t> ink = palette_inks(picture, depth);
  std::vector<std::string> rows;
  rows.reserve(static_cast<size_t>(std::max(0, picture.height)));
  for (int y = 0; y < picture.height; ++y) {
    std::string s = cursor_to(top + y, left);
    int64_t bg = -1;
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t v = picture.values[static_cast<size_t>(y) * picture.width + x];
      const uint32_t colour = v < ink.size() ? ink[v] : ink[0];
      if (bg != colour) {
        s += "\x1b[";
        append_colour(s, 48, colour, depth);
        s += 'm';
        bg = colour;
      }
      s += "  ";
    }
    s += "\x1b[0m";
    rows.push_back(std::move(s));
  }
  return rows;
}

std::string encode_sixel(const Picture& picture) {
  const int colours = static_cast<int>(picture.palette.size());
  std::string out = "\x1bP0;1;0q\"1;1;";
  append_int(out, picture.width);
  out += ';';
  append_int(out, picture.height);
  for (int c = 0; c < colours; ++c) {
    out += '#';
    append_int(out, c);
    out += ";2";
    for (int shift : {16, 8, 0}) {
      out += ';';
      // Sixel colours are percentages, rounded to nearest: 0xAA is 170, and (17000 + 127) / 255
      // gives 67.
      append_int(out, (channel(picture.palette[static_cast<size_t>(c)], shift) * 100 + 127) / 255);
    }
  }
  // Each band of six rows: per colour, the six bits of each column.
  std::vector<uint8_t> bits(static_cast<size_t>(colours) * static_cast<size_t>(picture.width));
  std::vector<bool> used(static_cast<size_t>(colours));
  for (int band = 0; band * 6 < picture.height; ++band) {
    std::fill(bits.begin(), bits.end(), 0);
    std::fill(used.begin(), used.end(), false);
    // The last band may be short: with height 10, band 1 covers rows 6 to 9 and its two highest
    // bits stay clear.
    for (int dy = 0; dy < 6 && band * 6 + dy < picture.height; ++dy) {
      const uint8_t* row =
          picture.values.data() + static_cast<size_t>(band * 6 + dy) * picture.width;
      for (int x = 0; x < picture.width; ++x) {
        const int v = row[x] < colours ? row[x] : 0;
        bits[static_cast<size_t>(v) * picture.width + x] |= static_cast<uint8_t>(1 << dy);
        used[static_cast<size_t>(v)] = true;
      }
    }
    // '-' moves down to the next band, while '$' below returns to the start of the same band so
    // that the next colour is laid over it.
    if (band > 0) out += '-';
    bool first = true;
    for (int c = 0; c < colours; ++c) {
      if (!used[static_cast<size_t>(c)]) continue;
      if (!first) out += '$';
      first = false;
      out += '#';
      append_int(out, c);
      const uint8_t* line = bits.data() + static_cast<size_t>(c) * picture.width;
      // Columns without this colour at the end of the line are left out.
      int end = picture.width;
      while (end > 0 && line[end - 1] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && line[x + run] == line[x]) ++run;
        // The top row is bit 0: rows 0 and 2 set make 1 + 4 = 5, sent as character 68, 'D'.
        const char ch = static_cast<char>(63 + line[x]);
        // A repeat costs at least three characters ("!4D"), so runs up to three are no longer
        // written out.
        if (run > 3) {
          out += '!';
          append_int(out, run);
          out += ch;
        } else {
          out.append(static_cast<size_t>(run), ch);
        }
        x += run;
      }
    }
  }
  out += "\x1b\\";
  return out;
}

std::string encode_kitty(const Picture& picture, int id) {
  std::vector<unsigned char> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
  size_t i = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.colour(x, y);
      rgb[i++] = static_cast<unsigned char>(c >> 16);
      rgb[i++] = static_cast<unsigned char>(c >> 8);
      rgb[i++] = static_cast<unsigned char>(c);
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  // packed_size is the room going into compress2 and the bytes used coming out; the payload must
  // be cut to the latter.
  std::vector<unsigned char> packed(packed_size);
  std::string payload;
  std::string control = "a=T,f=24,s=";
  append_int(control, picture.width);
  control += ",v=";
  append_int(control, picture.height);
  control += ",i=";
  append_int(control, id);
  // q=2 silences the terminal's replies, which would otherwise arrive among the keys, and C=1
  // leaves the cursor where it was.
  control += ",p=1,q=2,C=1";
  if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 6) ==
      Z_OK) {
    payload = base64(packed.data(), packed_size);
    // Added only when compression worked: it tells the terminal to inflate the data, and the
    // fallback sends raw pixels.
    control += ",o=z";
  } else {
    payload = base64(rgb.data(), rgb.size());
  }
  // The protocol's limit for one chunk. It is a multiple of 4, so no group of four base64 digits
  // is split.
  constexpr size_t kChunk = 4096;
  std::string out;
  out.reserve(payload.size() + payload.size() / kChunk * 16 + 64);
  size_t pos = 0;
  // A payload of 10000 characters goes as 4096, 4096 and 1808, with m=1, 1 and 0. The body runs at
  // least once, so a command goes out even for an empty payload.
  do {
    const size_t n = std::min(kChunk, payload.size() - pos);
    const bool more = pos + n < payload.size();
    out += "\x1b_G";
    out += pos == 0 ? control + "," : std::string("q=2,");
    out += more ? "m=1;" : "m=0;";
    out.append(payload, pos, n);
    out += "\x1b\\";
    pos += n;
  } while (pos < payload.size());
  return out;
}

// Asks for kitty graphics, the window's size in pixels, the largest sixel image and, last, the
// device attributes. Nearly every terminal answers the last one, so its reply marks the end for
// those that ignore the others; keep it last. The id 31 must match the one parse_terminal_answer
// looks for.
const char kGraphicsQuery[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[14t\x1b[?2;1S\x1b[c";

// Picks the known replies out of whatever bytes arrived, skipping the rest. It keeps no state
// between calls: when a reply was cut short, the caller must pass the earlier bytes again together
// with the new ones.
TerminalAnswer parse_terminal_answer(std::string_view bytes) {
  TerminalAnswer answer;
  size_t pos = 0;
  while ((pos = bytes.find('\x1b', pos)) != std::string_view::npos) {
    const std::string_view rest = bytes.substr(pos);
    if (rest.size() >= 3 && rest[1] == '_' && rest[2] == 'G') {
      // Kitty graphics reply: ESC _ G keys ; message ESC \.
      const size_t end = rest.find("\x1b\\", 3);
      // The terminator has not arrived; what was found before this reply is still returned.
      if (end == std::string_view::npos) break;
      const std::string_view body = rest.substr(3, end - 3);
      const size_t semi = body.find(';');
      if (semi != std::string_view::npos) {
        const std::string_view keys = body.substr(0, semi);
        bool ours = false;
        size_t k = 0;
        while (k <= keys.size()) {
          size_t comma = keys.find(',', k);
          if (comma == std::string_view::npos) comma = keys.size();
          // Whole keys are compared, so i=310 is not taken for i=31.
          if (keys.substr(k, comma - k) == "i=31") ours = true;
          k = comma + 1;
        }
        if (ours && body.substr(semi + 1) == "OK") answer.kitty = true;
      }
      pos += end + 2;
      continue;
    }
    if (rest.size() >= 2 && rest[1] == '[') {
      // A control sequence: ESC [ parameters final-byte.
      size_t end = 2;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) < 0x40 ||
                                   static_cast<unsigned char>(rest[end]) > 0x7E)) {
        // An escape inside a sequence means it was broken off; scanning resumes at that escape, so
        // the reply it starts is not lost.
        if (rest[end] == '\x1b') break;
        ++end;
      }
      if (end >= rest.size()) break;
      if (rest[end] == '\x1b') {
        pos += end;
        continue;
      }
      const std::string_view params = rest.substr(2, end - 2);
      const char final_byte = rest[end];
      // ESC [ ? 62 ; 4 c gives the list 62, 4, which sets both complete and sixel.
      if (final_byte == 'c' && !params.empty() && params[0] == '?') {
        answer.complete = true;
        const std::vector<int> list = parameters(params.substr(1));
        // The first parameter is the terminal's class; the rest its features.
        for (size_t i = 1; i < list.size(); ++i) {
          if (list[i] == 4) answer.sixel = true;
        }
      } else if (final_byte == 'S' && !params.empty() && params[0] == '?') {
        // XTSMGRAPHICS: ? 2 ; 0 ; width ; height S is the largest sixel image.
        const std::vector<int> list = parameters(params.substr(1));
        if (list.size() == 4 && list[0] == 2 && list[1] == 0 && list[2] > 0 && list[3] > 0) {
          answer.sixel_max_width = list[2];
          answer.sixel_max_height = list[3];
        }
      } else if (final_byte == 't') {
        const std::vector<int> list = parameters(params);
        // The height comes before the width: ESC [ 4 ; 480 ; 640 t is a window 640 pixels wide.
        if (list.size() == 3 && list[0] == 4 && list[1] > 0 && list[2] > 0) {
          answer.pixel_height = list[1];
          answer.pixel_width = list[2];
        }
      }
      pos += end + 1;
      continue;
    }
    // Some other escape: stepping past this one byte keeps find from returning it for ever.
    ++pos;
  }
  return answer;
}

}  // namespace screen
