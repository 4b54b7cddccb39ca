// Fuzz target: the input is an image, plain or "EDIC", held in memory; every
// sector it may hold is read through the sector cache, and must either be
// delivered or fail with the read error, never touching memory outside its
// buffers. Some inputs (by their length) also get a read of the image that
// fails part way, so that the failure paths between the reads are reached.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "book/sector_cache.h"
#include "fuzz/fresh_state.h"
#include "fuzz/quiet_console.h"
#include "platform/console.h"
#include "testing/memory_image.h"

namespace {

constexpr char kImage[] = "mem:edic_fuzz.img";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::add_memory_image(kImage, std::vector<unsigned char>(data, data + size));
  if (size > 0 && size % 5 == 0) {
    platform::MemoryImageFaults faults;
    faults.fail_read = 1 + data[size - 1] % 32;
    platform::set_memory_image_faults(kImage, faults);
  }
  fuzz::QuietConsole quiet;
  fuzz::fresh_book_state();
  if (dic::open_source(fuzz::session().book, false, kImage) == 0) {
    std::vector<unsigned char> buffer(3 * dic::kSectorSize);
    // Every sector whose table entry the input can hold, once; then the last
    // ones again (served by the cache), an early one again (a miss), and a
    // few far away.
    uint32_t sectors = static_cast<uint32_t>(std::min<size_t>(size / 4 + 2, 520));
    for (uint32_t s = 0; s < sectors; ++s)
      dic::read_sectors_cached(fuzz::session().book, s, 1, buffer.data());
    for (uint32_t s = sectors > 20 ? sectors - 20 : 0; s < sectors; ++s)
      dic::read_sectors_cached(fuzz::session().book, s, 1, buffer.data());
    for (uint32_t s : {0u, 256u * 1000, 0xFFFFFF00u, 0xFFFFFFFFu})
      dic::read_sectors_cached(fuzz::session().book, s, 1, buffer.data());
    dic::read_sectors(fuzz::session().book, 0, 3, buffer.data());
    dic::read_sectors(fuzz::session().book, 255, 2, buffer.data());
  }
  fuzz::release_book_state();
  platform::remove_memory_images();
  return 0;
}
