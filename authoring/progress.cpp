#include "authoring/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace authoring {

namespace {

constexpr int64_t kDelayMs = 1000;  // work shorter than this shows nothing
constexpr int64_t kRedrawMs = 250;  // at most four redraws a second

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void write_stderr(const std::string& s) {
  const int saved = errno;  // a caller's message may still want it
  const char* p = s.data();
  size_t n = s.size();
  while (n > 0) {
    const ssize_t done = ::write(2, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    p += done;
    n -= static_cast<size_t>(done);
  }
  errno = saved;
}

// Columns the line may take: one less than the terminal's width, so that the
// cursor never wraps to a line that a carriage return cannot reach.
size_t line_width() {
  winsize w{};
  if (::ioctl(2, TIOCGWINSZ, &w) == 0 && w.ws_col > 1) return w.ws_col - 1u;
  return 79;
}

}  // namespace

Progress::Progress(std::string label) : label_(std::move(label)) {
  terminal_ = ::isatty(2) == 1;
  start_ms_ = now_ms();
  last_ms_ = start_ms_ - kRedrawMs;
}

bool Progress::due() {
  if (!terminal_) return false;
  const int64_t now = now_ms();
  if (now - start_ms_ < kDelayMs || now - last_ms_ < kRedrawMs) return false;
  last_ms_ = now;
  return true;
}

void Progress::draw(const std::string& what) {
  if (!terminal_) return;
  // The text is ASCII, a byte a column; a control byte would move the
  // cursor: shown as ?.
  std::string text = label_ + ": " + what;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  const size_t width = line_width();
  if (text.size() > width) text.resize(width);
  std::string line = "\r" + text;
  if (text.size() < shown_) line += std::string(shown_ - text.size(), ' ') + "\r" + text;
  write_stderr(line);
  shown_ = text.size();
}

void Progress::update(const char* what, uint64_t done, uint64_t total) {
  if (!due()) return;
  std::string text = what;
  if (total > 0) text.append(" ").append(std::to_string(done * 100 / total)).append("%");
  draw(text);
}

void Progress::erase() {
  if (!terminal_ || shown_ == 0) return;
  std::string blank = "\r";
  blank.append(shown_, ' ').append("\r");
  write_stderr(blank);
  shown_ = 0;
}

}  // namespace authoring
