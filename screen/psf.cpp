#include "screen/psf.h"

#include <zlib.h>

#include "codec/byte_order.h"
#include "codec/utf8.h"

namespace screen {
namespace {

// The largest font file taken in: a PSF2 font of 65,536 glyphs of 32 x 32
// dots with its table is about 8 MB.
constexpr size_t kMaxFontBytes = 16u << 20;

void add_mapping(ConsoleFont* font, char32_t cp, int glyph) {
  // The first glyph named for a code point wins.
  font->unicode.emplace(cp, glyph);
}

}  // namespace

int ConsoleFont::glyph_for(char32_t cp) const {
  if (!unicode.empty()) {
    const auto it = unicode.find(cp);
    return it == unicode.end() ? -1 : it->second;
  }
  return cp < static_cast<char32_t>(glyph_count) ? static_cast<int>(cp) : -1;
}

const uint8_t* ConsoleFont::row_bits(int g, int row) const {
  return glyphs.data() + (static_cast<size_t>(g) * height + row) * bytes_per_row;
}

// PSF1 font:
//   bytes 0-1    magic 36h 04h
//   byte 2       mode: bit 0 set 512 glyphs, else 256; bit 1 or 2 set: a
//                Unicode table follows the glyphs
//   byte 3       glyph height in dots (the width is 8), also the bytes per
//                glyph
//   bytes 4-     the glyphs, one byte a dot row, then the table: for each
//                glyph in turn 16-bit little-endian code points, FFFEh
//                starting a sequence, FFFFh ending the glyph's list
// PSF2 font, 32-bit little-endian numbers:
//   bytes 0-3    magic 72h B5h 4Ah 86h
//   bytes 4-7    version (not read)
//   bytes 8-11   header size: the offset of the glyphs
//   bytes 12-15  flags: bit 0 a Unicode table follows the glyphs
//   bytes 16-19  number of glyphs
//   bytes 20-23  bytes per glyph: height x bytes per row
//   bytes 24-27  glyph height in dots
//   bytes 28-31  glyph width in dots; a dot row is (width + 7) / 8 bytes
//   then         the glyphs, then the table: for each glyph in turn UTF-8
//                code points, FEh starting a sequence, FFh ending the list
// A code point in a sequence is not mapped; the leftmost dot of a row is the
// top bit of its first byte.
bool psf_parse(const uint8_t* data, size_t size, ConsoleFont* font, std::string* error) {
  *font = ConsoleFont{};
  if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    // PSF1: mode byte (1: 512 glyphs, 2 or 4: a Unicode table), height.
    const uint8_t mode = data[2];
    const int height = data[3];
    const int count = (mode & 0x01) ? 512 : 256;
    if (height == 0) {
      *error = "a glyph height of 0";
      return false;
    }
    const size_t glyph_bytes = static_cast<size_t>(count) * height;
    if (size - 4 < glyph_bytes) {
      *error = "shorter than its glyphs";
      return false;
    }
    font->width = 8;
    font->height = height;
    font->bytes_per_row = 1;
    font->glyph_count = count;
    font->glyphs.assign(data + 4, data + 4 + glyph_bytes);
    if (mode & 0x06) {
      // Per glyph: 16-bit code points, FFFEh starts sequences (skipped),
      // FFFFh ends the glyph's entry.
      size_t pos = 4 + glyph_bytes;
      for (int g = 0; g < count && pos + 1 < size; ++g) {
        bool in_sequence = false;
        while (pos + 1 < size) {
          const uint16_t v = codec::read_le16(data + pos);
          pos += 2;
          if (v == 0xFFFF) break;
          if (v == 0xFFFE) {
            in_sequence = true;
          } else if (!in_sequence) {
            add_mapping(font, v, g);
          }
        }
      }
    }
    return true;
  }
  if (size >= 32 && codec::read_le32(data) == 0x864AB572u) {
    const uint32_t header_size = codec::read_le32(data + 8);
    const uint32_t flags = codec::read_le32(data + 12);
    const uint32_t count = codec::read_le32(data + 16);
    const uint32_t char_size = codec::read_le32(data + 20);
    const uint32_t height = codec::read_le32(data + 24);
    const uint32_t width = codec::read_le32(data + 28);
    if (width == 0 || height == 0 || width > 64 || height > 64 || count == 0 || count > 0x110000) {
      *error = "glyph sizes out of range";
      return false;
    }
    const uint32_t bpr = (width + 7) / 8;
    if (char_size != bpr * height) {
      *error = "a glyph size that does not match its width and height";
      return false;
    }
    const uint64_t glyph_bytes = static_cast<uint64_t>(count) * char_size;
    if (header_size < 32 || header_size > size || size - header_size < glyph_bytes) {
      *error = "shorter than its glyphs";
      return false;
    }
    font->width = static_cast<int>(width);
    font->height = static_cast<int>(height);
    font->bytes_per_row = static_cast<int>(bpr);
    font->glyph_count = static_cast<int>(count);
    font->glyphs.assign(data + header_size, data + header_size + glyph_bytes);
    if (flags & 1) {
      // Per glyph: UTF-8 code points, FEh starts sequences, FFh ends it.
      size_t pos = header_size + static_cast<size_t>(glyph_bytes);
      for (uint32_t g = 0; g < count && pos < size; ++g) {
        bool in_sequence = false;
        while (pos < size) {
          if (data[pos] == 0xFF) {
            ++pos;
            break;
          }
          if (data[pos] == 0xFE) {
            in_sequence = true;
            ++pos;
            continue;
          }
          const codec::Utf8Char c = codec::read_utf8_char(
              std::string_view(reinterpret_cast<const char*>(data + pos), size - pos));
          if (c.length == 0) {
            ++pos;  // a broken byte: skipped
            continue;
          }
          if (!in_sequence) add_mapping(font, c.ch, static_cast<int>(g));
          pos += c.length;
        }
      }
    }
    return true;
  }
  *error = "not a PSF font";
  return false;
}

bool psf_load(const std::string& path, ConsoleFont* font, std::string* error) {
  // zlib reads plain files as they are and gzip files decompressed.
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot be opened";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (;;) {
    const int n = gzread(f, buf, sizeof buf);
    if (n < 0) {
      gzclose(f);
      *error = "cannot be read (a damaged file)";
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > kMaxFontBytes) {
      gzclose(f);
      *error = "too large for a console font";
      return false;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  gzclose(f);
  return psf_parse(bytes.data(), bytes.size(), font, error);
}

}  // namespace screen
