// The disc writer: directory records in EBCDIC, file data, and catalogs.
#include "authoring/disc.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "authoring/big_endian.h"
#include "codec/byte_order.h"

namespace authoring {
namespace {

constexpr size_t kSector = 2048;
constexpr uint32_t kVolumeTableSector = 113;  // MSF 00:03:38
constexpr uint8_t kEbcdicSpace = 0x40;

// EBCDIC of an upper-case letter or a digit; 0 for anything else.
uint8_t ebcdic_of(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  return 0;
}

void put_ebcdic(uint8_t* at, const char* text) {
  for (; *text; ++text) *at++ = ebcdic_of(*text);
}

// Six zoned-decimal digits M M S S F F of a sector's MSF address.
void put_zoned_msf(uint8_t* at, uint32_t sector) {
  uint32_t frames = sector + 150;
  uint32_t minute = frames / 4500, second = frames % 4500 / 75, frame = frames % 75;
  if (minute > 99) throw std::invalid_argument("disc image too large for a two-digit minute");
  const uint32_t parts[3] = {minute, second, frame};
  for (int i = 0; i < 3; ++i) {
    at[2 * i] = static_cast<uint8_t>(0xF0 + parts[i] / 10);
    at[2 * i + 1] = static_cast<uint8_t>(0xF0 + parts[i] % 10);
  }
}

void check_name(const std::string& name) {
  if (name.empty() || name.size() > 47)
    throw std::invalid_argument("disc file name `" + name + "' must have 1 to 47 characters");
  for (char c : name)
    if (!ebcdic_of(c))
      throw std::invalid_argument("disc file name `" + name + "' may hold only A-Z and 0-9");
}

// Length of the UTF-8 character that starts with byte b (1 for a stray byte).
size_t utf8_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// JIS X 0208 codes of a UTF-8 title; ASCII is widened to its full-width form.
std::vector<uint16_t> jis_title(const std::string& utf8) {
  iconv_t cd = iconv_open("EUC-JP-MS", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no EUC-JP converter");
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = std::min(utf8_length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    std::string ch = utf8.substr(i, n);
    i += n;
    if (ch.size() == 1 && ch[0] >= 0x20 && ch[0] < 0x7F) {
      // Space, quotes and the rest of ASCII to their JIS X 0208 forms.
      char32_t wide = ch[0] == ' '    ? U'\u3000'
                      : ch[0] == '"'  ? U'\u201D'
                      : ch[0] == '\'' ? U'\u2019'
                                      : static_cast<char32_t>(0xFF00 + ch[0] - 0x20);
      ch = {static_cast<char>(0xE0 | wide >> 12), static_cast<char>(0x80 | (wide >> 6 & 0x3F)),
            static_cast<char>(0x80 | (wide & 0x3F))};
    }
    char out[8];
    char* in_p = ch.data();
    size_t in_left = ch.size();
    char* out_p = out;
    size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
    auto a = static_cast<unsigned char>(out[0]), b = static_cast<unsigned char>(out[1]);
    if (r == static_cast<size_t>(-1) || in_left != 0 || out_p - out != 2 || a < 0xA1 || a > 0xFE ||
        b < 0xA1 || b > 0xFE) {
      iconv_close(cd);
      throw std::invalid_argument("title `" + utf8 + "': `" + utf8.substr(i - n, n) +
                                  "' has no JIS X 0208 code");
    }
    codes.push_back(codec::read_be16(reinterpret_cast<const unsigned char*>(out)) & 0x7F7F);
  }
  iconv_close(cd);
  return codes;
}

}  // namespace

// Layout: sectors 0 to 112 empty; sector 113 the volume table; one header
// record per file from sector 114 on; then each file from a sector start,
// at least one sector each, in the order given.
std::vector<uint8_t> make_disc(const std::vector<DiscFile>& files) {
  for (const DiscFile& f : files) check_name(f.name);
  const uint32_t first_header = kVolumeTableSector + 1;
  const uint32_t last_header = first_header + static_cast<uint32_t>(files.size()) - 1;
  // The last sector must have an MSF address below minute 100.
  constexpr uint64_t kSectorLimit = 100 * 4500 - 150;
  uint64_t next = first_header + files.size();
  std::vector<uint32_t> first(files.size()), last(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    uint64_t sectors = std::max<uint64_t>(1, (files[i].data.size() + kSector - 1) / kSector);
    if (next + sectors > kSectorLimit)
      throw std::invalid_argument("disc image too large for a two-digit minute");
    first[i] = static_cast<uint32_t>(next);
    last[i] = static_cast<uint32_t>(next + sectors - 1);
    next += sectors;
  }
  std::vector<uint8_t> disc(static_cast<size_t>(next) * kSector, 0);

  // Volume table: "VTC", then the MSF of the first and last header at 180 and 188.
  uint8_t* vtc = disc.data() + kVolumeTableSector * kSector;
  put_ebcdic(vtc, "VTC");
  put_zoned_msf(vtc + 180, first_header);
  put_zoned_msf(vtc + 188, last_header);

  // Header records: "HDR", the name at 4 padded with EBCDIC spaces to 47
  // bytes, the MSF of the file's first and last sector at 180 and 188.
  for (size_t i = 0; i < files.size(); ++i) {
    uint8_t* hdr = disc.data() + (first_header + i) * kSector;
    put_ebcdic(hdr, "HDR");
    std::fill(hdr + 3, hdr + 4 + 47, kEbcdicSpace);
    put_ebcdic(hdr + 4, files[i].name.c_str());
    put_zoned_msf(hdr + 180, first[i]);
    put_zoned_msf(hdr + 188, last[i]);
    std::copy(files[i].data.begin(), files[i].data.end(),
              disc.begin() + static_cast<size_t>(first[i]) * kSector);
  }
  return disc;
}

// Catalog file (big-endian numbers):
//   offset 0    2 bytes    0
//   offset 2    2 bytes    number of books n
//   offset 4    542 * n    one entry per book:
//     0    2   0
//     2    80  title, JIS X 0208 codes, padded with 0000h
//     82   2   file number in the disc directory
//     174  2   second number
//     358  2   third number
//   other bytes 0
std::vector<uint8_t> make_catalog(const std::vector<CatalogBook>& books) {
  if (books.size() > 0xFFFF) throw std::invalid_argument("too many books for a catalog");
  std::vector<uint8_t> cat(4 + 542 * books.size(), 0);
  put_be16(cat.data() + 2, static_cast<uint16_t>(books.size()));
  for (size_t i = 0; i < books.size(); ++i) {
    uint8_t* entry = cat.data() + 4 + 542 * i;
    std::vector<uint16_t> title = jis_title(books[i].title_utf8);
    if (title.size() > 40)
      throw std::invalid_argument("title `" + books[i].title_utf8 +
                                  "' is longer than 40 characters");
    for (size_t c = 0; c < title.size(); ++c) put_be16(entry + 2 + 2 * c, title[c]);
    put_be16(entry + 82, books[i].file_number);
    put_be16(entry + 174, books[i].second_number);
    put_be16(entry + 358, books[i].third_number);
  }
  return cat;
}

}  // namespace authoring
