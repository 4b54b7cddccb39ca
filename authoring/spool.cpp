// The exports' temporary files.
#include "authoring/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace authoring {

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
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output_path.substr(0, slash);
  }
  const std::string pattern = dir + "/.dicbook-spool-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(name.data());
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
  size_ += bytes.size();
  return true;
}

bool Spool::read(uint64_t offset, size_t length, std::string& out) const {
  out.resize(length);
  return read(offset, length, static_cast<void*>(out.data()));
}

bool Spool::read(uint64_t offset, size_t length, void* out) const {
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

}  // namespace authoring
