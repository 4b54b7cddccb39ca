/*
 * Turns a text of dot rows into glyph bitmaps, packs them into a font file image, takes such an
 * image apart again and draws it as text. A GaijiFontSource carries the width, the first code and
 * the bitmaps between these steps. The codes of later glyphs are not stored: they follow from the
 * first one through font_next_code, so the order of the glyphs is part of the data. The pattern
 * text printed here goes back through the parser unchanged in meaning, because its labels are
 * written as comments.
 */
#include "authoring/font_writer.h"

#include <algorithm>
#include <cstdio>

#include "authoring/big_endian.h"
#include "codec/byte_order.h"
#include "codec/text_scan.h"

namespace authoring {
namespace {

// A carriage return is dropped at the end only, so that lines ending in CR LF parse like those
// ending in LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Takes one to four hexadecimal digits; the limit of four keeps v within 16 bits. code is left as
// it was on failure.
bool parse_code(std::string_view s, uint16_t& code) {
  if (s.size() < 1 || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    const int d = codec::hex_value(static_cast<unsigned char>(c));
    if (d < 0) return false;
    v = v << 4 | static_cast<unsigned>(d);
  }
  code = static_cast<uint16_t>(v);
  return true;
}

// The mask keeps four digits, which fit buf, even when an offset added to the code carries past
// FFFFh.
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

}  // namespace

// Steps over the low bytes outside 21h to 7Eh: A17Eh + 1 is A17Fh, and A2h more gives A221h, the
// first cell of the next row.
uint16_t font_next_code(uint16_t c) {
  c = static_cast<uint16_t>(c + 1);
  if ((c & 0xFF) == 0x7F) c = static_cast<uint16_t>(c + 0xA2);
  return c;
}

// Clears the old glyphs but leaves the kind and start code, which are the caller's defaults. On
// failure, font may already hold settings and glyphs from the lines before the bad one.
bool parse_font_patterns(std::string_view text, GaijiFontSource& font, std::string& error) {
  font.glyphs.clear();
  std::vector<uint8_t> glyph;
  int rows = 0;
  int line_no = 0;
  int glyph_line = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Without a newline nl is npos, and substr then takes the whole rest as the last line.
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    // The comment is cut before trimming, so that blanks in front of the semicolon go too and a
    // line holding just a comment counts as blank.
    const size_t semi = line.find(';');
    if (semi != std::string_view::npos) line = line.substr(0, semi);
    line = trim(line);
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (line[0] == '#' || line[0] == '.') {
      // The kind is settled by now, since a later "wide" or "narrow" is refused.
      const size_t width = font.wide ? 16 : 8;
      if (line.size() != width) {
        return fail("a dot row of " + std::to_string(line.size()) + " dots in a " +
                    (font.wide ? "wide" : "narrow") + " font (" + std::to_string(width) +
                    " needed)");
      }
      if (rows == 0) glyph_line = line_no;
      for (size_t byte = 0; byte < width / 8; ++byte) {
        uint8_t b = 0;
        for (size_t i = 0; i < 8; ++i) {
          const char c = line[byte * 8 + i];
          if (c != '#' && c != '.') return fail("a dot row holds only \"#\" and \".\"");
          // The leftmost dot is the highest bit: "#......#" gives 81h.
          if (c == '#') b |= static_cast<uint8_t>(0x80 >> i);
        }
        glyph.push_back(b);
      }
      if (++rows == 16) {
        font.glyphs.push_back(glyph);
        glyph.clear();
        rows = 0;
      }
      continue;
    }
    // A change of kind here would leave glyphs of two sizes in one font, and a new start code
    // would renumber those already read.
    if (!font.glyphs.empty() || rows > 0) {
      return fail(std::string("\"").append(line).append("\" after the first glyph"));
    }
    if (line == "wide" || line == "narrow") {
      font.wide = line == "wide";
    } else if (line.substr(0, 6) == "start ") {
      uint16_t code;
      if (!parse_code(trim(line.substr(6)), code)) return fail("start needs a hexadecimal code");
      font.start_code = code;
    } else {
      return fail(std::string("\"").append(line).append(
          "\" is neither a dot row nor wide, narrow or start"));
    }
  }
  // The text ended inside a glyph. The error names the line of its first row, where the glyph can
  // be found.
  if (rows > 0) {
    error = "line " + std::to_string(glyph_line) + ": a glyph of " + std::to_string(rows) +
            " dot rows (16 needed)";
    return false;
  }
  return true;
}

std::vector<uint8_t> make_gaiji_font(const GaijiFontSource& font) {
  std::vector<uint8_t> bytes(2048, 0);
  bytes[8] = font.wide ? 16 : 8;
  bytes[9] = 16;
  put_be16(&bytes[10], font.start_code);
  // The count field has 16 bits, so a larger number is stored as FFFFh.
  const size_t count = font.glyphs.size() > 0xFFFF ? 0xFFFF : font.glyphs.size();
  put_be16(&bytes[12], static_cast<uint32_t>(count));
  for (const auto& g : font.glyphs) bytes.insert(bytes.end(), g.begin(), g.end());
  return bytes;
}

// Takes the number of glyphs from the file's size, not from the header's count. The glyphs are
// appended to a fresh font, so nothing of the caller's old one remains.
bool read_gaiji_font(const std::vector<uint8_t>& bytes, GaijiFontSource& font, std::string& error) {
  font = GaijiFontSource{};
  // The fields read below end at byte 11.
  if (bytes.size() < 12) {
    error = "too short for a gaiji font header";
    return false;
  }
  if (bytes[9] != 16 || (bytes[8] != 16 && bytes[8] != 8)) {
    error = "a glyph size of " + std::to_string(bytes[8]) + "x" + std::to_string(bytes[9]) +
            " (16x16 or 8x16 expected)";
    return false;
  }
  font.wide = bytes[8] == 16;
  font.start_code = codec::read_be16(&bytes[10]);
  const size_t size = font.wide ? 32 : 16;
  // A partial glyph at the end is left out: a wide font of 2048 + 70 bytes gives two glyphs, with
  // 6 bytes over. A file that ends within the header gives none.
  for (size_t pos = 2048; pos + size <= bytes.size(); pos += size) {
    font.glyphs.emplace_back(bytes.begin() + static_cast<long>(pos),
                             bytes.begin() + static_cast<long>(pos + size));
  }
  return true;
}

std::string show_gaiji_font(const GaijiFontSource& font, bool blocks, int width) {
  const int dots = font.wide ? 16 : 8;
  const uint16_t offset = font.wide ? 0 : 0x80;
  // Expects 16 rows of dots / 8 bytes in g. In a wide glyph, row 3 and column 10 are in byte 3 * 2
  // + 1 = 7, bit 5.
  auto ink = [&](const std::vector<uint8_t>& g, int row, int col) {
    const uint8_t b = g[static_cast<size_t>(row * (dots / 8) + col / 8)];
    return ((b >> (7 - col % 8)) & 1) != 0;
  };
  std::string out;
  if (!blocks) {
    out += font.wide ? "wide\n" : "narrow\n";
    // The plain code goes here, without the 80h that narrow labels get, as the parser takes it for
    // the first glyph's code.
    out += "start " + hex4(font.start_code) + "\n";
    uint16_t c = font.start_code;
    for (const auto& g : font.glyphs) {
      out += "\n; " + hex4(c + offset) + "\n";
      for (int r = 0; r < 16; ++r) {
        for (int x = 0; x < dots; ++x) out += ink(g, r, x) ? '#' : '.';
        out += '\n';
      }
      c = font_next_code(c);
    }
    return out;
  }
  // Side by side: each glyph in a column of max(dots, 4) + 2.
  const int column = (dots > 4 ? dots : 4) + 2;
  // The code labels need four columns and two more keep neighbours apart: at width 80 a band holds
  // 4 wide glyphs (80 / 18) or 8 narrow ones (80 / 10). At least one is drawn, or the loop below
  // would not advance.
  int per_band = width / column;
  if (per_band < 1) per_band = 1;
  uint16_t c = font.start_code;
  for (size_t first = 0; first < font.glyphs.size(); first += static_cast<size_t>(per_band)) {
    const size_t last = std::min(font.glyphs.size(), first + static_cast<size_t>(per_band));
    std::string labels;
    for (size_t i = first; i < last; ++i) {
      std::string label = hex4(c + offset);
      label.resize(static_cast<size_t>(column), ' ');
      labels += label;
      c = font_next_code(c);
    }
    while (!labels.empty() && labels.back() == ' ') labels.pop_back();
    out += labels + "\n";
    for (int r = 0; r < 16; r += 2) {
      std::string line;
      for (size_t i = first; i < last; ++i) {
        for (int x = 0; x < dots; ++x) {
          const bool top = ink(font.glyphs[i], r, x);
          const bool bottom = ink(font.glyphs[i], r + 1, x);
          // These characters take several bytes in UTF-8, so the padding below is counted in dots
          // and not from the length of line.
          line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        if (i + 1 < last) line.append(static_cast<size_t>(column - dots), ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace authoring
