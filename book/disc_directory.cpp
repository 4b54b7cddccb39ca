// The disc directory and block-relative reading of the current disc file.
#include "book/disc_directory.h"

#include <algorithm>
#include <cstring>

#include "book/book_access.h"
#include "book/sector_cache.h"

namespace dic {

const unsigned char kNoBlockYet[2048] = {};

namespace {

// Zoned-decimal MSF: six bytes M M S S F F, each digit in its low four bits.
uint32_t zoned_msf(const unsigned char* p) {
  auto pair = [p](int i) { return static_cast<int16_t>((p[i] & 0x0F) * 10 + (p[i + 1] & 0x0F)); };
  return msf_to_sector(pair(0), pair(2), pair(4));
}

bool has_id(BookAccess& book, const char* id) {
  return std::strcmp(ebcdic_to_ascii(book, book.disc_directory.block_buffer, 3), id) == 0;
}

}  // namespace

void reset_current_file(BookAccess& book) {
  book.disc_directory.current_first_sector = 0;
  book.disc_directory.current_last_sector = 0xFFFFFFFFu;
}

// Volume table record, sector 113 (MSF 00:03:38):
//   offset 0    3 bytes  "VTC" in EBCDIC (E5 E3 C3)
//   offset 180  6 bytes  zoned-decimal MSF of the first file header record
//   offset 188  6 bytes  zoned-decimal MSF of the last file header record
int read_volume_table(BookAccess& book) {
  if (read_sector_view(book, msf_to_sector(0, 3, 38), &book.disc_directory.block_buffer) != 0)
    return -1;
  if (!has_id(book, "VTC")) return -1;
  book.disc_directory.first_header_sector = zoned_msf(book.disc_directory.block_buffer + 180);
  book.disc_directory.last_header_sector = zoned_msf(book.disc_directory.block_buffer + 188);
  book.disc_directory.file_count = static_cast<int16_t>(
      book.disc_directory.last_header_sector - book.disc_directory.first_header_sector + 1);
  return 0;
}

// File header record, one sector per file from the first header sector on:
//   offset 0    3 bytes   "HDR" in EBCDIC (C8 C4 D9)
//   offset 4    47 bytes  file name in EBCDIC, ended by an EBCDIC space
//   offset 180  6 bytes   zoned-decimal MSF of the file's first sector
//   offset 188  6 bytes   zoned-decimal MSF of its last sector (inclusive)
int select_disc_file(BookAccess& book, int16_t i) {
  uint32_t sector = book.disc_directory.first_header_sector + static_cast<uint32_t>(int32_t{i}) - 1;
  if (sector < book.disc_directory.first_header_sector ||
      sector > book.disc_directory.last_header_sector)
    return -1;
  if (read_sector_view(book, sector, &book.disc_directory.block_buffer) != 0) return -1;
  if (!has_id(book, "HDR")) return -1;
  std::strcpy(book.disc_directory.current_file_name,
              ebcdic_to_ascii(book, book.disc_directory.block_buffer + 4, 47));
  book.disc_directory.current_first_sector = zoned_msf(book.disc_directory.block_buffer + 180);
  book.disc_directory.current_last_sector = zoned_msf(book.disc_directory.block_buffer + 188);
  return 0;
}

int select_file_extent(BookAccess& book, uint32_t first, uint32_t count) {
  if (count == 0 || first + (count - 1) < first) return -1;
  book.disc_directory.current_first_sector = first;
  book.disc_directory.current_last_sector = first + (count - 1);
  return 0;
}

int read_block(BookAccess& book, uint32_t n) {
  uint32_t sector = book.disc_directory.current_first_sector + n - 1;
  if (sector < book.disc_directory.current_first_sector ||
      sector > book.disc_directory.current_last_sector)
    return -1;
  return read_sector_view(book, sector, &book.disc_directory.block_buffer);
}

int open_block_stream(BookAccess& book, uint32_t block, uint16_t offset) {
  book.disc_directory.stream.next_block = block + 1;
  book.disc_directory.stream.position = offset;
  return read_block(book, block);
}

int stream_get_byte(BookAccess& book) {
  if (book.disc_directory.stream.position >= 2048) {
    uint32_t block = book.disc_directory.stream.next_block++;
    if (read_block(book, block) != 0) return -1;
    book.disc_directory.stream.position = 0;
  }
  return book.disc_directory.block_buffer[book.disc_directory.stream.position++];
}

int stream_read(BookAccess& book, unsigned char* buffer, int n) {
  int stored = 0;
  BlockStream& stream = book.disc_directory.stream;
  while (stored < n) {
    // What is left of the block read last, in one copy; the next block is
    // read through stream_get_byte.
    if (stream.position < 2048) {
      const int run = std::min(n - stored, 2048 - stream.position);
      std::memcpy(buffer + stored, book.disc_directory.block_buffer + stream.position,
                  static_cast<size_t>(run));
      stream.position = static_cast<uint16_t>(stream.position + run);
      stored += run;
      continue;
    }
    int c = stream_get_byte(book);
    if (c < 0) break;
    buffer[stored++] = static_cast<unsigned char>(c);
  }
  return stored;
}

// By the high four bits, n being the low four: 0x4B is 0x5C, other 4x bytes
// '?'; Cx is 0x40 + n, Dx 0x49 + n, Ex 0x51 + n, Fx 0x30 + n. Lower-case
// letters, other punctuation and control codes (our choice) are '?'.
const char* ebcdic_to_ascii(BookAccess& book, const unsigned char* bytes, int length) {
  int out = 0;
  for (int i = 0; i < length && out < 127; ++i) {
    unsigned char b = bytes[i];
    if (b == 0x40) break;
    int n = b & 0x0F;
    char c;
    switch (b >> 4) {
      case 0x4:
        c = b == 0x4B ? 0x5C : '?';
        break;
      case 0xC:
        c = static_cast<char>(0x40 + n);
        break;
      case 0xD:
        c = static_cast<char>(0x49 + n);
        break;
      case 0xE:
        c = static_cast<char>(0x51 + n);
        break;
      case 0xF:
        c = static_cast<char>(0x30 + n);
        break;
      default:
        c = '?';
        break;
    }
    book.disc_directory.ebcdic_text[out++] = c;
  }
  book.disc_directory.ebcdic_text[out] = '\0';
  return book.disc_directory.ebcdic_text;
}

}  // namespace dic
