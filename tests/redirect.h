// Points a file descriptor at a pipe for the life of the object, so that a
// test sees the bytes the terminal back end writes there, converted.
#ifndef DIC_TESTS_REDIRECT_H_
#define DIC_TESTS_REDIRECT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testing_support {

// take() puts the descriptor back and returns what was written to it. Keep
// what is written below the pipe's capacity (64 KiB).
class Redirect {
 public:
  explicit Redirect(int fd) : fd_(fd) {
    EXPECT_EQ(::pipe(pipe_), 0);
    saved_ = ::dup(fd_);
    ::dup2(pipe_[1], fd_);
    ::close(pipe_[1]);
  }
  ~Redirect() { take(); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

  std::string take() {
    if (saved_ < 0) return {};
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe_[0], buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(n));
    ::close(pipe_[0]);
    return bytes;
  }

 private:
  int fd_;
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

// The bytes of s that would act on a terminal: control bytes other than BS,
// TAB, LF and CR, DEL, and (in UTF-8) the C1 controls U+0080-U+009F; each
// shown as \xNN.
inline std::string terminal_controls(const std::string& s, bool utf8) {
  std::string found;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const bool c0 = (b < 0x20 && b != '\b' && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
    const bool c1 = utf8 && b == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (c0 || c1) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c1 ? next : b);
      found += hex;
    }
  }
  return found;
}

}  // namespace testing_support

#endif  // DIC_TESTS_REDIRECT_H_
