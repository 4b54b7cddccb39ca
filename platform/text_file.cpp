// Reading the user's text files within a bound, and writing the output file.
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "codec/utf8.h"
#include "platform/charset.h"
#include "platform/console.h"

namespace platform {
namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextFileReader::open(const char* path) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  return open_descriptor(fd);
}

bool TextFileReader::open_descriptor(int fd) {
  fd_ = fd;
  // A directory opens, but it is no text file.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    error_ = EISDIR;
    return false;
  }
  while (buffer_.size() < kCharsetPrefix && fill()) {
  }
  std::string_view prefix(buffer_);
  prefix = prefix.substr(0, kCharsetPrefix);
  // A character cut by the end of the prefix (not by the end of the file)
  // is left out of the test.
  if (end_ != End::kEndOfFile) prefix.remove_suffix(codec::utf8_cut_tail(prefix));
  utf8_ = codec::is_valid_utf8(prefix);
  return true;
}

bool TextFileReader::fill() {
  if (fd_ < 0 || end_ != End::kNone) return false;
  if (at_ > 0 && at_ >= buffer_.size() / 2) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  // One byte beyond the bound tells a file of exactly the bound from a longer one.
  size_t want = std::min(kChunk, limit_ + 1 - total_);
  size_t old = buffer_.size();
  buffer_.resize(old + want);
  ssize_t n;
  do n = ::read(fd_, buffer_.data() + old, want);
  while (n < 0 && errno == EINTR);
  buffer_.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n < 0) {
    error_ = errno;
    end_ = End::kReadError;
    return false;
  }
  if (n == 0) {
    end_ = End::kEndOfFile;
    return false;
  }
  total_ += static_cast<size_t>(n);
  if (total_ > limit_) {
    buffer_.pop_back();  // the byte beyond the bound is not handed out
    total_ = limit_;
    end_ = End::kTooLarge;
  }
  return true;
}

bool TextFileReader::read_line(std::string& line, size_t max) {
  max = std::max<size_t>(max, 1);
  for (;;) {
    size_t available = buffer_.size() - at_;
    size_t look = std::min(available, max);
    size_t newline = std::string_view(buffer_).substr(at_, look).find('\n');
    if (newline != std::string_view::npos) {
      line.assign(buffer_, at_, newline + 1);
      at_ += newline + 1;
      return true;
    }
    if (available >= max || !fill()) {
      if (available == 0) return false;
      line.assign(buffer_, at_, look);
      at_ += look;
      return true;
    }
  }
}

FileWrite write_whole_file(const char* path, std::string_view bytes, int& error) {
  // Console bytes gathered for a file or a pipe go first: this file may be
  // the same one (-o /dev/stdout).
  flush_gathered_console_output();
  error = 0;
  int fd;
  do fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return FileWrite::kNotOpened;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A file system may tell of a lost write only at the close (NFS, quotas).
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 ? FileWrite::kWritten : FileWrite::kWriteFailed;
}

}  // namespace platform
