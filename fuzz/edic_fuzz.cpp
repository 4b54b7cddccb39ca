// Fuzz target: the input is an image file, plain or "EDIC"; every sector it
// may hold is read through the sector cache, and must either be delivered or
// fail with the read error, never touching memory outside its buffers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "book/sector_cache.h"
#include "fuzz/scratch.h"
#include "platform/console.h"
#include "platform/scripted_terminal.h"

namespace {

const std::string& image_path() {
  static const std::string path = fuzz::scratch_path("edic_fuzz", "image.img");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::write_scratch(image_path(), data, size)) return 0;
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  dic::sector_cache_reset_for_test();
  dic::sector_cache_init();
  if (dic::open_source(false, image_path().c_str()) == 0) {
    std::vector<unsigned char> buffer(3 * dic::kSectorSize);
    // Sectors whose table entries the input can hold, a second pass that the
    // cache serves, and a few far away.
    uint32_t sectors = static_cast<uint32_t>(std::min<size_t>(size / 4 + 2, 520));
    for (int pass = 0; pass < 2; ++pass)
      for (uint32_t s = 0; s < sectors; ++s) dic::read_sectors_cached(s, 1, buffer.data());
    for (uint32_t s : {256u * 1000, 0xFFFFFF00u, 0xFFFFFFFFu}) dic::read_sectors_cached(s, 1, buffer.data());
    dic::read_sectors(0, 3, buffer.data());
    dic::read_sectors(255, 2, buffer.data());
  }
  platform::end_capture();
  dic::sector_cache_reset_for_test();
  return 0;
}
