// In-memory images: sector sources for tests and fuzz targets, with fault
// injection. A test or fuzz target registers bytes under a name; from then on
// that name opens the bytes wherever a file of that name would be opened:
// platform::open_image_source, and so dic's open_source and every book-open
// path above it, and a drive table entry (DICDRIVES "E=mem:disc"). A name
// that is not registered opens the file of that name as always. The first
// image added installs the opener (platform::set_image_opener).
//
//   platform::add_memory_image("mem:book", authoring::Book(...).build());
//   dic::open_source(false, "mem:book");  // or register_dictionary(kKindFile, "mem:book", ...)
//
//   platform::MemoryImageFaults faults;
//   faults.failing_sectors = {5};  // bytes 10240-12287 cannot be read
//   faults.end = 3 * 2048;         // the image ends there: reads beyond come back short
//   faults.fail_read = 2;          // the second read from now on fails, once
//   faults.fail_next_reads = 3;    // each of the next three reads fails
//   platform::set_memory_image_faults("mem:book", faults);
//
//   platform::add_memory_image("mem:disc", volume_table_on, 113 * 2048);  // zeros before
//   platform::memory_image_reads("mem:book");  // reads served so far
//   platform::remove_memory_images();          // every image gone
//
// Faults apply at once, also to a source that is already open, and stay until
// they are set again. A failed read returns -1, which the reader above treats
// as a failed sector read of its source kind. Adding a name again replaces its
// bytes (and clears its faults) for every later read, also of open sources, as
// rewriting a file would. Sources opened before remove_memory_images keep
// their bytes until they are closed. A sector that dic's sector cache already
// holds is served from there and never reaches the image, so set faults
// before the sector is first read (or start from a fresh cache).
#ifndef DIC_TESTING_MEMORY_IMAGE_H_
#define DIC_TESTING_MEMORY_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sector_source.h"

namespace platform {

// Faults of an in-memory image.
struct MemoryImageFaults {
  static constexpr uint64_t kWhole = UINT64_MAX;
  // 2048-byte sectors of the image's bytes (sector k = bytes 2048k to
  // 2048k + 2047) that cannot be read. As on a disk, a read that starts in
  // one fails (-1); one that reaches one from before returns the bytes
  // before it.
  std::vector<uint64_t> failing_sectors;
  // The image ends at this byte offset, as a file cut short there would.
  uint64_t end = kWhole;
  // The n-th read from now on fails, once (1 = the next one); 0 = none.
  int fail_read = 0;
  // Each of the next n reads fails (before fail_read counts on).
  int fail_next_reads = 0;
};

// Registers (or replaces) the in-memory image of that name. The bytes stand
// at byte offset `at` of the image; the bytes before read as zeros (as a hole
// in a file does), so a disc can be given from its volume table on.
void add_memory_image(const std::string& name, std::vector<unsigned char> bytes, uint64_t at = 0);
// Sets the faults of a registered image; false when no image has that name.
bool set_memory_image_faults(const std::string& name, const MemoryImageFaults& faults);
// Reads of the image served or failed since it was (last) added; -1 when
// unknown.
long memory_image_reads(const std::string& name);

// Forgets every in-memory image, as a fresh test wants.
void remove_memory_images();

}  // namespace platform

#endif  // DIC_TESTING_MEMORY_IMAGE_H_
