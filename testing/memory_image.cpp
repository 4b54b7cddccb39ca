// In-memory images behind the opener of platform/sector_source.h.
#include "testing/memory_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace platform {
namespace {

struct MemoryImage {
  std::vector<unsigned char> bytes;
  uint64_t at = 0;  // the image's offset of bytes[0]; zeros before it
  MemoryImageFaults faults;
  long reads = 0;
};

struct MemoryImages {
  std::map<std::string, std::shared_ptr<MemoryImage>, std::less<>> images;
};
MemoryImages memory_images;
// The images are the process's, read by the sessions of every thread: the
// table and each image's reads and faults are under this lock.
std::mutex memory_images_lock;

class MemorySource : public SectorSource {
 public:
  explicit MemorySource(std::shared_ptr<MemoryImage> image) : image_(std::move(image)) {}

  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    const std::lock_guard<std::mutex> hold(memory_images_lock);
    MemoryImage& m = *image_;
    ++m.reads;
    MemoryImageFaults& f = m.faults;
    if (f.fail_next_reads > 0) {
      --f.fail_next_reads;
      return -1;
    }
    if (f.fail_read > 0 && --f.fail_read == 0) return -1;
    uint64_t size = std::min<uint64_t>(m.at + m.bytes.size(), f.end);
    if (offset >= size || length == 0) return 0;
    length = static_cast<size_t>(
        std::min<uint64_t>({length, size - offset, static_cast<uint64_t>(LONG_MAX)}));
    // As a disk does: a read stops at a bad sector, and fails when it starts
    // in one.
    uint64_t first = offset / kSourceSectorBytes, last = (offset + length - 1) / kSourceSectorBytes;
    for (uint64_t s : f.failing_sectors) {
      if (s < first || s > last) continue;
      if (s == first) return -1;
      length = static_cast<size_t>(std::min<uint64_t>(length, s * kSourceSectorBytes - offset));
    }
    size_t zeros =
        offset < m.at ? static_cast<size_t>(std::min<uint64_t>(m.at - offset, length)) : 0;
    std::memset(buffer, 0, zeros);
    if (length > zeros)
      std::memcpy(buffer + zeros, m.bytes.data() + (offset + zeros - m.at), length - zeros);
    return static_cast<long>(length);
  }

 private:
  std::shared_ptr<MemoryImage> image_;
};

std::unique_ptr<SectorSource> open_memory_image(const char* name) {
  const std::lock_guard<std::mutex> hold(memory_images_lock);
  auto found = memory_images.images.find(std::string_view(name));
  if (found == memory_images.images.end()) return nullptr;
  return std::make_unique<MemorySource>(found->second);
}

}  // namespace

void add_memory_image(const std::string& name, std::vector<unsigned char> bytes, uint64_t at) {
  set_image_opener(open_memory_image);
  const std::lock_guard<std::mutex> hold(memory_images_lock);
  // Replaced in place, as rewriting a file changes what an open file reads.
  std::shared_ptr<MemoryImage>& image = memory_images.images[name];
  if (!image) image = std::make_shared<MemoryImage>();
  image->bytes = std::move(bytes);
  image->at = at;
  image->faults = MemoryImageFaults();
  image->reads = 0;
}

bool set_memory_image_faults(const std::string& name, const MemoryImageFaults& faults) {
  const std::lock_guard<std::mutex> hold(memory_images_lock);
  auto found = memory_images.images.find(name);
  if (found == memory_images.images.end()) return false;
  found->second->faults = faults;
  return true;
}

long memory_image_reads(const std::string& name) {
  const std::lock_guard<std::mutex> hold(memory_images_lock);
  auto found = memory_images.images.find(name);
  return found == memory_images.images.end() ? -1 : found->second->reads;
}

void remove_memory_images() {
  {
    const std::lock_guard<std::mutex> hold(memory_images_lock);
    memory_images = MemoryImages();
  }
}

}  // namespace platform
