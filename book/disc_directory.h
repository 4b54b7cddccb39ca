// The disc's own directory (the "VTC" volume table at MSF 00:03:38 and one
// "HDR" record per file, in EBCDIC with zoned-decimal MSF addresses), the
// current disc file, block reads relative to it (block 1 is its first
// sector), and a byte stream over consecutive blocks.
#ifndef DIC_BOOK_DISC_DIRECTORY_H_
#define DIC_BOOK_DISC_DIRECTORY_H_

#include <cstdint>

namespace dic {

// The one 2048-byte buffer that block reads fill.
extern unsigned char block_buffer[2048];

// Directory state.
struct DiscDirectory {
  uint32_t first_header_sector = 0;
  uint32_t last_header_sector = 0;
  int16_t file_count = 0;
  char current_file_name[48] = {};
  uint32_t current_first_sector = 0;
  uint32_t current_last_sector = 0xFFFFFFFFu;
};
extern DiscDirectory disc_directory;

// Number of files and the current file's name, as the catalog reader uses them.
inline int16_t file_count() { return disc_directory.file_count; }
inline const char* current_file_name() { return disc_directory.current_file_name; }

// Resets the current file to the whole source (open_source calls it).
void reset_current_file();

int read_volume_table();
int select_disc_file(int16_t i);
int read_block(uint32_t n);
int open_block_stream(uint32_t block, uint16_t offset);
int stream_get_byte();
int stream_read(unsigned char* buffer, int n);
const char* ebcdic_to_ascii(const unsigned char* bytes, int length);

}  // namespace dic

#endif  // DIC_BOOK_DISC_DIRECTORY_H_
