// Image files mapped or read with pread, CD-ROM drives of the drive table,
// and windows onto either.
#include "platform/sector_source.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cdrom.h"

namespace platform {
namespace {

class FileSource;

// A mapping kept for sharing, with the file as it was when mapped.
struct SharedMapping {
  std::shared_ptr<FileSource> file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
};

// The mappings shared by the sources of every session while sharing is on
// (share_file_mappings): a process-wide back end, under its lock.
struct SharedMappings {
  bool on = false;
  std::map<std::string, SharedMapping, std::less<>> by_path;
};
SharedMappings shared_mappings;
std::mutex shared_mappings_lock;
// Asked first for every name (the tests' in-memory images).
std::atomic<ImageOpener> image_opener{nullptr};

// Files are mapped unless a test said otherwise.
std::atomic<bool> file_mapping{true};

// The mappings the SIGBUS handler may mend, shared by the sources of every
// session. A record is free while `begin` is 0; its owner sets `length`, then
// `begin`, and clears `begin` before it unmaps. The handler only reads them
// and sets `shrunk`.
struct MappedRange {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> length{0};
  std::atomic<bool> shrunk{false};
};
constexpr int kMappedRanges = 64;
MappedRange mapped_ranges[kMappedRanges];
static_assert(std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<size_t>::is_always_lock_free,
              "read in a signal handler");

// The system's page size and the SIGBUS action before ours, set once before
// the handler is made.
size_t page_bytes = 4096;
struct sigaction earlier_bus_action;
std::once_flag bus_handler_made;

// A SIGBUS in a mapped range (its file shrank): a page of zero bytes takes
// the place of the page that faulted and the range is marked; the faulting
// read then goes on. Any other SIGBUS is passed to the action before ours,
// or, where that was the default, ends the program as it would have.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappedRange& range : mapped_ranges) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at - begin >= range.length.load(std::memory_order_relaxed))
      continue;
    range.shrunk.store(true, std::memory_order_release);
    void* page = reinterpret_cast<void*>(at & ~(page_bytes - 1));
    const int saved_errno = errno;
    const bool mended = ::mmap(page, page_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                               -1, 0) != MAP_FAILED;
    errno = saved_errno;
    if (mended) return;
    break;
  }
  if (earlier_bus_action.sa_flags & SA_SIGINFO) {
    earlier_bus_action.sa_sigaction(signal, info, context);
    return;
  }
  if (earlier_bus_action.sa_handler != SIG_DFL && earlier_bus_action.sa_handler != SIG_IGN) {
    earlier_bus_action.sa_handler(signal);
    return;
  }
  // The fault comes again on return, now under the default action.
  ::signal(SIGBUS, SIG_DFL);
}

void make_bus_handler() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) page_bytes = static_cast<size_t>(page);
  struct sigaction action = {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &earlier_bus_action);
}

class FileSource : public SectorSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    if (file_mapping.load(std::memory_order_relaxed)) map_file();
  }
  ~FileSource() override {
    if (range_) {
      range_->begin.store(0, std::memory_order_release);
      ::munmap(const_cast<unsigned char*>(mapped_), reserved_);
      range_->taken.store(false, std::memory_order_release);
    }
    ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  const unsigned char* view_at(uint64_t offset, size_t length) override {
    if (!range_ || offset > size_ || length > size_ - offset ||
        range_->shrunk.load(std::memory_order_acquire))
      return nullptr;
    return mapped_ + offset;
  }

  bool maps(const unsigned char* p) const override {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped_);
    return range_ && at >= begin && at - begin < reserved_;
  }

  // Whether the file is mapped and has not shrunk under its mapping.
  bool mapped_whole() const { return range_ && !range_->shrunk.load(std::memory_order_acquire); }

  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    // A larger offset would turn negative as off_t, so it counts as past the end. The length is
    // capped because the count is returned as a long.
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return 0;
    length = std::min<size_t>(length, LONG_MAX);
    size_t done = 0;
    // pread may deliver less than asked, so the loop goes on until the length is reached or 0
    // marks the end of the file.
    while (done < length) {
      uint64_t at = offset + done;
      if (at > static_cast<uint64_t>(LLONG_MAX)) break;
      ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      // Bytes that arrived before the error are still returned; a caller that reads on from there
      // gets the -1 if the error persists.
      if (n < 0) return done ? static_cast<long>(done) : -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
  }

 private:
  // Maps a regular file read-only, when a record for the handler is free.
  // The mapping is followed by a page of zero bytes of its own, so that a
  // read that runs a little past the file's last page (a length checked in
  // one read of the bytes and used after another, while the file changes)
  // meets zeros rather than a fault.
  void map_file() {
    struct stat info;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    std::call_once(bus_handler_made, make_bus_handler);
    if (size > SIZE_MAX - 2 * page_bytes) return;
    const size_t file_pages = (static_cast<size_t>(size) + page_bytes - 1) & ~(page_bytes - 1);
    MappedRange* range = nullptr;
    for (MappedRange& r : mapped_ranges) {
      if (!r.taken.exchange(true, std::memory_order_acq_rel)) {
        range = &r;
        break;
      }
    }
    if (!range) return;
    const size_t reserved = file_pages + page_bytes;
    void* area = ::mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
      range->taken.store(false, std::memory_order_release);
      return;
    }
    if (::mmap(area, static_cast<size_t>(size), PROT_READ, MAP_SHARED | MAP_FIXED, fd_, 0) ==
        MAP_FAILED) {
      ::munmap(area, reserved);
      range->taken.store(false, std::memory_order_release);
      return;
    }
    mapped_ = static_cast<const unsigned char*>(area);
    size_ = size;
    reserved_ = reserved;
    range->shrunk.store(false, std::memory_order_relaxed);
    range->length.store(file_pages, std::memory_order_relaxed);
    range->begin.store(reinterpret_cast<uintptr_t>(area), std::memory_order_release);
    range_ = range;
  }

  int fd_;
  const unsigned char* mapped_ = nullptr;  // the file's bytes; none when read with pread
  uint64_t size_ = 0;                      // the file's size when it was mapped
  size_t reserved_ = 0;                    // the mapping and its page of zeros
  MappedRange* range_ = nullptr;           // the handler's record of the mapping
};

// A reader of a mapping shared with other readers (share_file_mappings):
// the mapping is read only, so readers of any thread read it at once.
class SharedFileSource : public SectorSource {
 public:
  explicit SharedFileSource(std::shared_ptr<FileSource> file) : file_(std::move(file)) {}
  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    return file_->read_at(offset, buffer, length);
  }
  const unsigned char* view_at(uint64_t offset, size_t length) override {
    return file_->view_at(offset, length);
  }
  bool maps(const unsigned char* p) const override { return file_->maps(p); }

 private:
  std::shared_ptr<FileSource> file_;
};

// Holds just the drive number and does not check that the drive exists, so a missing one shows up
// as failing reads.
class CdromSource : public SectorSource {
 public:
  explicit CdromSource(int drive) : drive_(drive) {}

  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    // Whole sectors go to the drive as one read, which delivers them all or
    // fails.
    if (offset % kSourceSectorBytes == 0 && length % kSourceSectorBytes == 0 && length > 0 &&
        length / kSourceSectorBytes <= static_cast<size_t>(INT_MAX) &&
        offset / kSourceSectorBytes <= UINT32_MAX) {
      // Both casts fit because of the checks above; requests too large for them go through the
      // loop below.
      int count = static_cast<int>(length / kSourceSectorBytes);
      uint32_t first = static_cast<uint32_t>(offset / kSourceSectorBytes);
      return mscdex_read_sectors(drive_, first, count, buffer) == 0 ? static_cast<long>(length)
                                                                    : -1;
    }
    // Unaligned reads pass through this one-sector buffer. Two bytes from 4095 take the last byte
    // of sector 1, then the first of sector 2.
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

// A short read and a failed one both give false, and the buffer may then be partly filled. The
// sector is widened before multiplying, as sector 2097152 already starts at byte 4294967296,
// beyond 32 bits.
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
  const unsigned char* view_at(uint64_t offset, size_t length) override {
    if (offset > size_ || length > size_ - offset || offset_ > UINT64_MAX - offset) return nullptr;
    return base_->view_at(offset_ + offset, length);
  }
  bool maps(const unsigned char* p) const override { return base_->maps(p); }

 private:
  std::unique_ptr<SectorSource> base_;
  uint64_t offset_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<SectorSource> open_image_source(const char* path, const FileWindows* windows,
                                                int* open_error) {
  if (open_error != nullptr) *open_error = 0;
  if (ImageOpener opener = image_opener.load(std::memory_order_acquire)) {
    if (std::unique_ptr<SectorSource> source = opener(path)) return source;
  }
  if (windows != nullptr) {
    if (auto window = windows->find(std::string_view(path)); window != windows->end()) {
      const FileWindow& w = window->second;
      std::unique_ptr<SectorSource> base =
          w.drive >= 0 ? open_cdrom_source(w.drive)
                       : open_image_source(w.base.c_str(), nullptr, open_error);
      if (!base) return nullptr;
      return std::make_unique<WindowSource>(std::move(base), w.offset, w.size);
    }
  }
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (open_error != nullptr) *open_error = errno;
    return nullptr;
  }
  std::unique_lock<std::mutex> hold(shared_mappings_lock);
  if (!shared_mappings.on) {
    hold.unlock();
    return std::make_unique<FileSource>(fd);
  }
  // The file as it is now names the mapping: one that is still whole and
  // of the same file serves, else the file is mapped anew and replaces it
  // (its readers keep the old one).
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    hold.unlock();
    return std::make_unique<FileSource>(fd);
  }
  auto kept = shared_mappings.by_path.find(std::string_view(path));
  if (kept != shared_mappings.by_path.end() && kept->second.device == info.st_dev &&
      kept->second.inode == info.st_ino && kept->second.size == info.st_size &&
      kept->second.modified.tv_sec == info.st_mtim.tv_sec &&
      kept->second.modified.tv_nsec == info.st_mtim.tv_nsec && kept->second.file->mapped_whole()) {
    std::shared_ptr<FileSource> file = kept->second.file;
    hold.unlock();
    ::close(fd);
    return std::make_unique<SharedFileSource>(std::move(file));
  }
  auto file = std::make_shared<FileSource>(fd);
  if (!file->mapped_whole()) {
    hold.unlock();
    return std::make_unique<SharedFileSource>(std::move(file));
  }
  shared_mappings.by_path[path] =
      SharedMapping{file, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  hold.unlock();
  return std::make_unique<SharedFileSource>(std::move(file));
}

void share_file_mappings(bool on) {
  const std::lock_guard<std::mutex> hold(shared_mappings_lock);
  shared_mappings.on = on;
  if (!on) shared_mappings.by_path.clear();
}

void release_unused_file_mappings() {
  const std::lock_guard<std::mutex> hold(shared_mappings_lock);
  for (auto m = shared_mappings.by_path.begin(); m != shared_mappings.by_path.end();)
    m = m->second.file.use_count() == 1 ? shared_mappings.by_path.erase(m) : std::next(m);
}

std::unique_ptr<SectorSource> open_cdrom_source(int drive) {
  return std::make_unique<CdromSource>(drive);
}

void add_file_window(FileWindows& windows, const std::string& name, const std::string& image,
                     int drive, uint64_t offset, uint64_t size) {
  windows[name] = FileWindow{image, drive, offset, size};
}

void set_file_mapping(bool on) { file_mapping.store(on, std::memory_order_relaxed); }

void set_image_opener(ImageOpener opener) { image_opener.store(opener, std::memory_order_release); }

}  // namespace platform
