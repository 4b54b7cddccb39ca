/*
 * Builds disc images and catalogs in memory and compares the bytes at fixed offsets with expected
 * values written out by hand. The EBCDIC names, zoned-decimal addresses and JIS codes are
 * literals, so a mistake in the writer's conversions cannot repeat itself in the expectation.
 * Further tests check the limits on names and titles, where the writer must throw.
 */
#include "authoring/disc.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace authoring {
namespace {

// Returns a string of exactly n bytes, zeros included. The range must lie inside the vector, as
// nothing checks it.
std::string bytes_at(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::string(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n));
}

uint16_t be16(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint16_t>(v[at] << 8 | v[at + 1]);
}

TEST(MakeDisc, DirectoryRecordsAndData) {
  // One byte more than a sector, so BOOK9 needs two sectors. EMPTY still gets one, though it has
  // no data.
  std::vector<uint8_t> two(2049, 0x22);
  std::vector<uint8_t> disc = make_disc({{"CATALOG1", {1, 2, 3}}, {"EMPTY", {}}, {"BOOK9", two}});
  // Sectors: 113 volume table, 114-116 headers, 117 CATALOG1, 118 EMPTY,
  // 119-120 BOOK9.
  ASSERT_EQ(disc.size(), 121u * 2048);
  const size_t vtc = 113 * 2048;
  EXPECT_EQ(bytes_at(disc, vtc, 3), "\xE5\xE3\xC3");
  EXPECT_EQ(bytes_at(disc, vtc + 180, 6), "\xF0\xF0\xF0\xF3\xF3\xF9");  // 00:03:39 = 114
  EXPECT_EQ(bytes_at(disc, vtc + 188, 6), "\xF0\xF0\xF0\xF3\xF4\xF1");  // 00:03:41 = 116
  struct Header {
    std::string name_ebcdic;
    std::string first, last;
  };
  // Addresses count 75 frames a second from 150 frames before sector 0: CATALOG1 at 117 is frame
  // 267, or 00:03:42, and BOOK9 ends at 120, or 00:03:45.
  const Header headers[] = {
      {"\xC3\xC1\xE3\xC1\xD3\xD6\xC7\xF1", "\xF0\xF0\xF0\xF3\xF4\xF2", "\xF0\xF0\xF0\xF3\xF4\xF2"},
      {"\xC5\xD4\xD7\xE3\xE8", "\xF0\xF0\xF0\xF3\xF4\xF3", "\xF0\xF0\xF0\xF3\xF4\xF3"},
      {"\xC2\xD6\xD6\xD2\xF9", "\xF0\xF0\xF0\xF3\xF4\xF4", "\xF0\xF0\xF0\xF3\xF4\xF5"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const size_t h = (114 + i) * 2048;
    EXPECT_EQ(bytes_at(disc, h, 3), "\xC8\xC4\xD9");
    const Header& want = headers[i];
    EXPECT_EQ(bytes_at(disc, h + 4, want.name_ebcdic.size()), want.name_ebcdic);
    // The rest of the 47-byte name field must be EBCDIC spaces (40h), not zeros.
    EXPECT_EQ(bytes_at(disc, h + 4 + want.name_ebcdic.size(), 47 - want.name_ebcdic.size()),
              std::string(47 - want.name_ebcdic.size(), '\x40'));
    EXPECT_EQ(bytes_at(disc, h + 180, 6), want.first);
    EXPECT_EQ(bytes_at(disc, h + 188, 6), want.last);
  }
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  EXPECT_EQ(bytes_at(disc, 117 * 2048, 4), std::string("\x01\x02\x03\x00", 4));
  // The last data byte is the first of sector 120; zeros fill the sector after it.
  EXPECT_EQ(disc[119 * 2048 + 2048], 0x22);
  EXPECT_EQ(disc[119 * 2048 + 2049], 0x00);
}

TEST(MakeDisc, MsfOfLaterSectorsCarriesIntoMinutes) {
  // 4350 sectors of data put a file's last sector past 01:00:00.
  std::vector<uint8_t> big(4300 * 2048, 1);
  // A single file has a single header, at 114, so its data starts at 115.
  std::vector<uint8_t> disc = make_disc({{"BIG", big}});
  // File from 115 (00:03:40) to 4414 (4564 frames = 01:00:64).
  EXPECT_EQ(bytes_at(disc, 114 * 2048 + 180, 6), "\xF0\xF0\xF0\xF3\xF4\xF0");
  EXPECT_EQ(bytes_at(disc, 114 * 2048 + 188, 6), "\xF0\xF1\xF0\xF0\xF6\xF4");
}

TEST(MakeDisc, RejectsBadNames) {
  for (const char* name : {"", "lower", "A B", "A.B", "WITH-DASH"})
    EXPECT_THROW(make_disc({{name, {}}}), std::invalid_argument) << name;
  // The name field holds 47 bytes, so 47 characters pass and 48 do not.
  EXPECT_THROW(make_disc({{std::string(48, 'A'), {}}}), std::invalid_argument);
  EXPECT_NO_THROW(make_disc({{std::string(47, 'A'), {}}}));
}

TEST(MakeCatalog, Layout) {
  // Forty characters are 120 bytes of UTF-8, yet they fit, as the limit counts characters. Their
  // codes fill the title field right up to the file number at 82.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "あ";
  std::vector<uint8_t> cat =
      make_catalog({{"広辞苑", 2, 3, 4}, {"EDICT 1", 5, 0, 0}, {forty, 7, 0, 0}});
  ASSERT_EQ(cat.size(), 4u + 3 * 542);
  EXPECT_EQ(be16(cat, 0), 0);
  EXPECT_EQ(be16(cat, 2), 3);
  struct Entry {
    std::vector<uint16_t> title;
    uint16_t file, second, third;
  };
  const Entry entries[] = {
      {{0x392D, 0x3C2D, 0x3171}, 2, 3, 4},
      {{0x2345, 0x2344, 0x2349, 0x2343, 0x2354, 0x2121, 0x2331}, 5, 0, 0},
      {std::vector<uint16_t>(40, 0x2422), 7, 0, 0},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    size_t e = 4 + 542 * i;
    const Entry& want = entries[i];
    // Goes through all 40 places, so the zero padding after a short title is checked too.
    for (size_t c = 0; c < 40; ++c)
      EXPECT_EQ(be16(cat, e + 2 + 2 * c), c < want.title.size() ? want.title[c] : 0) << c;
    EXPECT_EQ(be16(cat, e + 82), want.file);
    EXPECT_EQ(be16(cat, e + 174), want.second);
    EXPECT_EQ(be16(cat, e + 358), want.third);
  }
}

TEST(MakeCatalog, AsciiWidensToFullWidth) {
  std::vector<uint8_t> cat = make_catalog({{"a~-\"'\\", 1, 0, 0}});
  // Most ASCII maps by a fixed distance, as ~ (7Eh) to U+FF5E and so to 2141h. The two quotes are
  // exceptions: they become the closing curly quotes, 2149h and 2147h.
  const uint16_t want[] = {0x2361, 0x2141, 0x215D, 0x2149, 0x2147, 0x2140};
  for (size_t c = 0; c < 6; ++c) EXPECT_EQ(be16(cat, 4 + 2 + 2 * c), want[c]) << c;
}

TEST(MakeCatalog, RejectsTitlesItCannotStore) {
  std::string long_title(41, 'A');
  EXPECT_THROW(make_catalog({{long_title, 1, 0, 0}}), std::invalid_argument);
  // In EUC-JP these start with the byte 8Eh, below the A1h that a JIS X 0208 code needs.
  EXPECT_THROW(make_catalog({{"ｶﾀｶﾅ", 1, 0, 0}}), std::invalid_argument) << "half-width katakana";
  EXPECT_THROW(make_catalog({{"\xFF\xFE", 1, 0, 0}}), std::invalid_argument) << "not UTF-8";
  // A tab is outside the widened range and converts to one byte, not the two required.
  EXPECT_THROW(make_catalog({{"tab\there", 1, 0, 0}}), std::invalid_argument);
  // No books is valid and gives just the 4-byte head.
  EXPECT_EQ(make_catalog({}).size(), 4u);
}

}  // namespace
}  // namespace authoring
