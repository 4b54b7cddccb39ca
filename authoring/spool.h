// A temporary file that holds what an export has written and reads back
// later, so that memory holds a piece of the output at a time, not the whole.
#ifndef DIC_AUTHORING_SPOOL_H_
#define DIC_AUTHORING_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace authoring {

class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Makes the file in $TMPDIR when that is an absolute folder, else in the
  // folder of output_path, and removes its name at once: it goes with the
  // process however that ends. False, with errno set, when it cannot be made.
  bool open(const std::string& output_path);
  // Appends the bytes at the end. False, with errno set, when the write fails.
  bool append(std::string_view bytes);
  // Reads length bytes at offset into out (replacing it). False when they
  // are not all there.
  bool read(uint64_t offset, size_t length, std::string& out) const;
  // Reads length bytes at offset into out. False when they are not all there.
  bool read(uint64_t offset, size_t length, void* out) const;
  uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Records sorted with a bounded memory: they are gathered in runs of about
// run_bytes, each run sorted and written to a spool, and the runs merged as
// the records are taken. Memory holds one run while adding and a buffer of
// each run while merging, whatever the number of records.
class SpoolSorter {
 public:
  using Before = std::function<bool(std::string_view, std::string_view)>;
  static constexpr size_t kDefaultRunBytes = size_t{4} << 20;

  explicit SpoolSorter(Before before, size_t run_bytes = kDefaultRunBytes);
  SpoolSorter(const SpoolSorter&) = delete;
  SpoolSorter& operator=(const SpoolSorter&) = delete;

  // Makes the spool as Spool::open does. False, with errno set, when it
  // cannot be made.
  bool open(const std::string& output_path);
  // Adds a record (at most 4 GB). False, with errno set, when a run cannot
  // be written.
  bool add(std::string_view record);
  // Ends the adding: the records then come out of next() in order, equal
  // ones in the order they were added. False, with errno set, when the last
  // run cannot be written.
  bool finish();
  // The next record into out; false at the end, or when a read of the spool
  // fails (then failed() is true).
  bool next(std::string& out);
  bool failed() const { return failed_; }
  // The runs written (for tests).
  size_t runs() const { return runs_.size(); }

 private:
  // A run in the spool, read a buffer at a time; head is its next record.
  struct Run {
    uint64_t at = 0, end = 0;
    std::string buffer;
    size_t used = 0;
    std::string head;
  };
  bool write_run();
  bool take(Run& run, size_t n, std::string& out);
  bool advance(Run& run);
  bool after(size_t a, size_t b) const;

  Before before_;
  size_t run_bytes_;
  Spool spool_;
  std::string arena_;                                 // the records of the run being gathered
  std::vector<std::pair<size_t, uint32_t>> records_;  // each one's place and length in arena_
  std::vector<Run> runs_;
  std::vector<size_t> heap_;  // the runs with records left, the next record's run first
  bool failed_ = false;
};

}  // namespace authoring

#endif  // DIC_AUTHORING_SPOOL_H_
