// The exports' temporary files.
#include "authoring/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace authoring {

// Keeps bytes in an unnamed temporary file read and written at explicit offsets, and builds on it
// a merge sort for more records than memory should hold. Records gather in one buffer, and each
// time it fills they are sorted and appended to the spool as a run. The merge then keeps one
// buffer and one waiting record for each run, with a heap of run numbers choosing the next. The
// calls go in order: open, add, finish, then next until it returns false, when failed_ tells a bad
// read from the end.
Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool Spool::open(const std::string& output_path) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string dir;
  if (tmpdir != nullptr && tmpdir[0] == '/') {
    dir = tmpdir;
  } else {
    const size_t slash = output_path.rfind('/');
    // "out.zip" gives ".", "/out.zip" gives "/", and "a/b/out.zip" gives "a/b".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output_path.substr(0, slash);
  }
  const std::string pattern = dir + "/.dicbook-spool-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable copy ended by a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(name.data());
  // The former file is closed only once the new one exists, so a failed open leaves the spool as
  // it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = 0;
  return true;
}

bool Spool::append(std::string_view bytes) {
  if (fd_ < 0) return errno = EBADF, false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The size grows only when every byte is written: after a failure the next append starts at the
  // same offset, over the partial bytes.
  size_ += bytes.size();
  return true;
}

bool Spool::read(uint64_t offset, size_t length, std::string& out) const {
  out.resize(length);
  return read(offset, length, static_cast<void*>(out.data()));
}

bool Spool::read(uint64_t offset, size_t length, void* out) const {
  // Subtracting avoids the overflow that offset + length could have. With 12 bytes held, offset 8
  // and length 5 fail as 5 > 4, while offset 12 and length 0 pass.
  if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
  char* bytes = static_cast<char*>(out);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A run's buffer: large enough for few reads, small enough for many runs.
constexpr size_t kRunBuffer = 16384;

}  // namespace

SpoolSorter::SpoolSorter(Before before, size_t run_bytes)
    : before_(std::move(before)), run_bytes_(run_bytes) {}

bool SpoolSorter::open(const std::string& output_path) { return spool_.open(output_path); }

bool SpoolSorter::add(std::string_view record) {
  if (record.size() > 0xFFFFFFFFu) return errno = EFBIG, false;
  // Places are kept as offsets, since arena_ may move its bytes as it grows.
  records_.emplace_back(arena_.size(), static_cast<uint32_t>(record.size()));
  arena_ += record;
  // The table of places counts too, so that many tiny records also end a run.
  if (arena_.size() + records_.size() * sizeof records_[0] >= run_bytes_) return write_run();
  return true;
}

// Sorts the records gathered and writes them as a run: each one's length in
// four bytes, low byte first, then its bytes.
bool SpoolSorter::write_run() {
  if (records_.empty()) return true;
  const auto view = [this](const std::pair<size_t, uint32_t>& r) {
    return std::string_view(arena_).substr(r.first, r.second);
  };
  std::stable_sort(records_.begin(), records_.end(),
                   [&](const auto& a, const auto& b) { return before_(view(a), view(b)); });
  Run run;
  run.at = run.end = spool_.size();
  std::string out;
  for (const auto& r : records_) {
    const uint32_t n = r.second;
    const char length[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    out.append(length, 4);
    out += view(r);
    // Comparing addresses finds the last record, which flushes what is left; this needs r to be a
    // reference into records_.
    if (out.size() >= kRunBuffer * 4 || &r == &records_.back()) {
      if (!spool_.append(out)) return false;
      out.clear();
    }
  }
  run.end = spool_.size();
  runs_.push_back(std::move(run));
  records_.clear();
  arena_.clear();
  return true;
}

bool SpoolSorter::finish() {
  if (!write_run()) return false;
  // Swapping with empty temporaries gives the memory back before the merge, which clear() need not
  // do.
  std::string().swap(arena_);
  std::vector<std::pair<size_t, uint32_t>>().swap(records_);
  heap_.clear();
  for (size_t r = 0; r < runs_.size(); ++r) {
    if (!advance(runs_[r])) {
      if (failed_) return false;
      continue;
    }
    heap_.push_back(r);
    // The standard heap keeps its greatest element in front, so ordering by after() puts the
    // earliest record there.
    std::push_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return after(a, b); });
  }
  return true;
}

// Whether run a's next record comes after run b's: by the order, then the
// earlier run first, as its records were added first.
bool SpoolSorter::after(size_t a, size_t b) const {
  if (before_(runs_[b].head, runs_[a].head)) return true;
  if (before_(runs_[a].head, runs_[b].head)) return false;
  return a > b;
}

// Appends the run's next n bytes to out, refilling its buffer from the spool.
bool SpoolSorter::take(Run& run, size_t n, std::string& out) {
  while (n > 0) {
    if (run.used == run.buffer.size()) {
      // Stopping at run.end keeps a refill out of the following run; a length of 0 here means a
      // record is cut short.
      const size_t length = static_cast<size_t>(std::min<uint64_t>(kRunBuffer, run.end - run.at));
      if (length == 0 || !spool_.read(run.at, length, run.buffer)) return failed_ = true, false;
      run.at += length;
      run.used = 0;
    }
    const size_t k = std::min(n, run.buffer.size() - run.used);
    out.append(run.buffer, run.used, k);
    run.used += k;
    n -= k;
  }
  return true;
}

// Reads the run's next record into its head; false at its end or on a failed
// read.
bool SpoolSorter::advance(Run& run) {
  run.head.clear();
  if (run.at == run.end && run.used == run.buffer.size()) {
    std::string().swap(run.buffer);
    return false;
  }
  std::string length;
  if (!take(run, 4, length)) return false;
  // The casts to uint8_t stop a negative char from setting the higher bits. Bytes 0x2C, 1, 0, 0
  // give 44 + 256 = 300.
  const uint32_t n = static_cast<uint8_t>(length[0]) | static_cast<uint8_t>(length[1]) << 8 |
                     static_cast<uint8_t>(length[2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(length[3])) << 24;
  return take(run, n, run.head);
}

bool SpoolSorter::next(std::string& out) {
  if (heap_.empty() || failed_) return false;
  const auto after = [this](size_t a, size_t b) { return this->after(a, b); };
  // The run must leave the heap before its head changes, as the heap's comparisons read the heads.
  std::pop_heap(heap_.begin(), heap_.end(), after);
  const size_t r = heap_.back();
  out.swap(runs_[r].head);
  if (advance(runs_[r])) {
    std::push_heap(heap_.begin(), heap_.end(), after);
  } else {
    heap_.pop_back();
    if (failed_) return false;
  }
  return true;
}

}  // namespace authoring
