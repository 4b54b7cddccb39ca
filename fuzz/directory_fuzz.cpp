// Fuzz target: the input is a disc (held in memory) from its volume table on (sector 113;
// the sectors before it read as zeros), read as drive D:. Every file of its
// directory is selected, its blocks read at and past the edges, and streamed;
// the same bytes are then read as an image file of one book.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "testing/memory_image.h"

namespace {

constexpr size_t kVolumeTableOffset = 113 * 2048;

constexpr char kDisc[] = "mem:directory_fuzz.disc";

// Reads the current file's edges and streams from an offset the input picks.
void exercise_current_file(uint16_t offset) {
  uint32_t blocks = fuzz::session().book.disc_directory.current_last_sector -
                    fuzz::session().book.disc_directory.current_first_sector + 1;
  for (uint32_t n : {1u, 2u, blocks, blocks + 1, 0u, 0xFFFFFFFFu})
    dic::read_block(fuzz::session().book, n);
  unsigned char bytes[5000];
  if (dic::open_block_stream(fuzz::session().book, 1, offset) == 0)
    dic::stream_read(fuzz::session().book, bytes, sizeof bytes);
  dic::stream_get_byte(fuzz::session().book);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input stands at the volume table's place; the sectors before it read
  // as zeros.
  platform::add_memory_image(kDisc, std::vector<unsigned char>(data, data + size),
                             kVolumeTableOffset);
  fuzz::QuietConsole quiet;
  fuzz::fresh_book_state();
  platform::mscdex_reset((std::string("D=") + kDisc).c_str());
  uint16_t offset = size >= 2 ? static_cast<uint16_t>(data[size - 2] << 8 | data[size - 1]) : 0;
  if (dic::open_source(fuzz::session().book, true, "3") == 0) {
    int16_t count = fuzz::session().book.disc_directory.file_count;
    for (int16_t i : {int16_t{0}, int16_t{-1}, static_cast<int16_t>(count + 1), int16_t{32767}})
      dic::select_disc_file(fuzz::session().book, i);
    for (int16_t i = 1; i <= count && i <= 64; ++i)
      if (dic::select_disc_file(fuzz::session().book, i) == 0) exercise_current_file(offset);
  }
  if (dic::open_source(fuzz::session().book, false, kDisc) == 0) exercise_current_file(offset);
  fuzz::release_book_state();
  platform::remove_memory_images();
  return 0;
}
