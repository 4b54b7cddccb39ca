// The disc's own directory (the "VTC" volume table at MSF 00:03:38 and one
// "HDR" record per file, in EBCDIC with zoned-decimal MSF addresses), the
// current disc file, block reads relative to it (block 1 is its first
// sector), and a byte stream over consecutive blocks.
#ifndef DIC_BOOK_DISC_DIRECTORY_H_
#define DIC_BOOK_DISC_DIRECTORY_H_

#include <cstdint>

namespace dic {

struct BookAccess;

// What block_buffer shows before the first block read: 2048 zeros.
extern const unsigned char kNoBlockYet[2048];

// Byte stream state over consecutive blocks of the current file.
struct BlockStream {
  uint32_t next_block = 1;   // the block read when the buffer is used up
  uint16_t position = 2048;  // in block_buffer; 2048 or more = used up
};

// The directory module's state, one instance.
struct DiscDirectory {
  uint32_t first_header_sector = 0;
  uint32_t last_header_sector = 0;
  int16_t file_count = 0;
  char current_file_name[48] = {};
  uint32_t current_first_sector = 0;
  uint32_t current_last_sector = 0xFFFFFFFFu;
  // The 2048 bytes that block reads give: the sector cache's own, read only,
  // unchanged until the next block read (read_sector_view); zeros at first.
  const unsigned char* block_buffer = kNoBlockYet;
  BlockStream stream;
  char ebcdic_text[128] = {};  // the static area of ebcdic_to_ascii
};

// Resets the current file to the whole source (open_source calls it).
void reset_current_file(BookAccess& book);

// Reads the volume table at MSF 00:03:38 into block_buffer and sets the range
// of header sectors. 0 or -1 (not read, or not "VTC"; the state is unchanged).
int read_volume_table(BookAccess& book);

// Makes file i (from 1) of the directory the current file. 0 or -1; a failure
// leaves the current file as it was.
int select_disc_file(BookAccess& book, int16_t i);

// Makes a run of count sectors from first the current file (a book file on
// an ISO 9660 disc). 0, or -1 for an empty or wrapping run.
int select_file_extent(BookAccess& book, uint32_t first, uint32_t count);

// Reads block n (from 1) of the current file into block_buffer; a block
// outside the file fails without a read. 0 or -1.
int read_block(BookAccess& book, uint32_t n);

// Starts the byte stream at a block and an offset in it, reading the block.
int open_block_stream(BookAccess& book, uint32_t block, uint16_t offset);

// The next byte of the stream (0 to 255), or -1 when a block read fails.
int stream_get_byte(BookAccess& book);

// The next two bytes of the stream as a big-endian word when both are in the
// block read last, so that a reader of words needs no call per byte; -1 when
// they are not (stream_get_byte then reads them, and the next block). The
// peek leaves them to be read; the read takes them.
inline int stream_peek_word_in_block(const DiscDirectory& directory) {
  const uint16_t at = directory.stream.position;
  if (at > 2048 - 2) return -1;
  return directory.block_buffer[at] << 8 | directory.block_buffer[at + 1];
}

inline int stream_word_in_block(DiscDirectory& directory) {
  const int word = stream_peek_word_in_block(directory);
  if (word >= 0) directory.stream.position = static_cast<uint16_t>(directory.stream.position + 2);
  return word;
}

// Up to n bytes of the stream; returns the number stored.
int stream_read(BookAccess& book, unsigned char* buffer, int n);

// Decodes EBCDIC up to the first EBCDIC space (0x40), length bytes or 127
// characters, into a static string that the next call overwrites. Bytes
// whose high four bits are not 4, C, D, E or F decode as '?'.
const char* ebcdic_to_ascii(BookAccess& book, const unsigned char* bytes, int length);

}  // namespace dic

#endif  // DIC_BOOK_DISC_DIRECTORY_H_
