// A temporary file that holds what an export has written and reads back
// later, so that memory holds a piece of the output at a time, not the whole.
#ifndef DIC_AUTHORING_SPOOL_H_
#define DIC_AUTHORING_SPOOL_H_

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace authoring

#endif  // DIC_AUTHORING_SPOOL_H_
