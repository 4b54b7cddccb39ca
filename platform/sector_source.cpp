// Image files read with pread, CD-ROM drives of the drive table, and
// windows onto either.
#include "platform/sector_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/cdrom.h"

namespace platform {
namespace {

// A file within another source: its bytes from `offset` on, `size` of them.
struct FileWindow {
  std::string base;  // the image path, when drive is -1
  int drive = -1;    // the CD-ROM drive (0 = A:)
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct SectorSourceState {
  std::map<std::string, FileWindow, std::less<>> windows;
  int open_error = 0;  // errno of the last failed open
};
SectorSourceState sector_sources;
// The windows and the last open error are the process's, shared by the
// readers of every session (and their threads).
std::mutex sector_sources_lock;
// Asked first for every name (the tests' in-memory images).
std::atomic<ImageOpener> image_opener{nullptr};

class FileSource : public SectorSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return 0;
    length = std::min<size_t>(length, LONG_MAX);
    size_t done = 0;
    while (done < length) {
      uint64_t at = offset + done;
      if (at > static_cast<uint64_t>(LLONG_MAX)) break;
      ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return done ? static_cast<long>(done) : -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
  }

 private:
  int fd_;
};

class CdromSource : public SectorSource {
 public:
  explicit CdromSource(int drive) : drive_(drive) {}

  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    // Whole sectors go to the drive as one read, which delivers them all or
    // fails.
    if (offset % kSourceSectorBytes == 0 && length % kSourceSectorBytes == 0 && length > 0 &&
        length / kSourceSectorBytes <= static_cast<size_t>(INT_MAX) &&
        offset / kSourceSectorBytes <= UINT32_MAX) {
      int count = static_cast<int>(length / kSourceSectorBytes);
      uint32_t first = static_cast<uint32_t>(offset / kSourceSectorBytes);
      return mscdex_read_sectors(drive_, first, count, buffer) == 0 ? static_cast<long>(length)
                                                                    : -1;
    }
    unsigned char sector[kSourceSectorBytes];
    size_t done = 0;
    while (done < length) {
      uint64_t at = offset + done;
      uint64_t number = at / kSourceSectorBytes;
      if (number > UINT32_MAX) break;
      size_t within = static_cast<size_t>(at % kSourceSectorBytes);
      size_t take = std::min(length - done, kSourceSectorBytes - within);
      if (mscdex_read_sectors(drive_, static_cast<uint32_t>(number), 1, sector) != 0)
        return done ? static_cast<long>(done) : -1;
      std::memcpy(buffer + done, sector + within, take);
      done += take;
    }
    return static_cast<long>(done);
  }

 private:
  int drive_;
};

}  // namespace

bool SectorSource::read_sectors(uint32_t sector, int count, unsigned char* buffer) {
  if (count <= 0) return true;
  size_t length = static_cast<size_t>(count) * kSourceSectorBytes;
  return read_at(static_cast<uint64_t>(sector) * kSourceSectorBytes, buffer, length) ==
         static_cast<long>(length);
}

namespace {

// Reads of a window are reads of its base source, moved by the offset and
// ended at the window's size.
class WindowSource : public SectorSource {
 public:
  WindowSource(std::unique_ptr<SectorSource> base, uint64_t offset, uint64_t size)
      : base_(std::move(base)), offset_(offset), size_(size) {}
  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    if (offset >= size_) return 0;
    if (length > size_ - offset) length = static_cast<size_t>(size_ - offset);
    return base_->read_at(offset_ + offset, buffer, length);
  }

 private:
  std::unique_ptr<SectorSource> base_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<SectorSource> open_image_source(const char* path) {
  if (ImageOpener opener = image_opener.load(std::memory_order_acquire)) {
    if (std::unique_ptr<SectorSource> source = opener(path)) return source;
  }
  std::unique_lock<std::mutex> hold(sector_sources_lock);
  if (auto window = sector_sources.windows.find(std::string_view(path));
      window != sector_sources.windows.end()) {
    const FileWindow w = window->second;
    hold.unlock();
    std::unique_ptr<SectorSource> base =
        w.drive >= 0 ? open_cdrom_source(w.drive) : open_image_source(w.base.c_str());
    if (!base) return nullptr;
    return std::make_unique<WindowSource>(std::move(base), w.offset, w.size);
  }
  hold.unlock();
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    hold.lock();
    sector_sources.open_error = error;
    return nullptr;
  }
  return std::make_unique<FileSource>(fd);
}

int last_image_open_error() {
  const std::lock_guard<std::mutex> hold(sector_sources_lock);
  return sector_sources.open_error;
}

std::unique_ptr<SectorSource> open_cdrom_source(int drive) {
  return std::make_unique<CdromSource>(drive);
}

void add_file_window(const std::string& name, const std::string& image, int drive, uint64_t offset,
                     uint64_t size) {
  const std::lock_guard<std::mutex> hold(sector_sources_lock);
  sector_sources.windows[name] = FileWindow{image, drive, offset, size};
}

void sector_sources_reset() {
  const std::lock_guard<std::mutex> hold(sector_sources_lock);
  sector_sources = SectorSourceState();
}

void set_image_opener(ImageOpener opener) { image_opener.store(opener, std::memory_order_release); }

}  // namespace platform
