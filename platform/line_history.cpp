// The prompt's history file.
#include "platform/line_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "codec/text_scan.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace platform {
namespace {

// The longest line kept: what the prompt's line holds.
constexpr size_t kLineBytes = 161;
// The longest line read from the file (UTF-8 takes up to 3 bytes where
// Shift-JIS takes 2); a longer one is cut.
constexpr size_t kFileLineBytes = 1024;
// How long a dic waits for another to finish writing the file.
constexpr auto kLockWait = std::chrono::seconds(5);

struct HistoryState {
  bool enabled = false;
  std::string path;
  std::vector<std::string> lines;
  // The lines of this run that the file has not taken yet, the oldest first:
  // written with the next line that can be.
  std::vector<std::string> unwritten;
  bool failure_said = false;
};
HistoryState history;

// Says once a run why the file could not be read or written.
void say_failure(const std::string& reason) {
  if (history.failure_said) return;
  history.failure_said = true;
  err_printf("%s: %s: %s\n", program_invocation_short_name, history.path.c_str(), reason.c_str());
}

// Adds the line as the newest unless it is the newest already, keeping at
// most kHistoryLines; true when it was added.
bool push_newest(std::vector<std::string>* lines, const std::string& line) {
  if (!lines->empty() && lines->back() == line) return false;
  lines->push_back(line);
  if (lines->size() > kHistoryLines) lines->erase(lines->begin());
  return true;
}

// A line of the file as a line of the prompt: Shift-JIS, at most kLineBytes
// cut on a character boundary; "" for a line that holds a control byte.
std::string prompt_line(std::string_view text, bool utf8) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string sjis = utf8 ? utf8_to_sjis(text) : std::string(text);
  for (unsigned char c : sjis) {
    if (c < 0x20 || c == 0x7F) return "";
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(sjis.data());
  size_t n = 0;
  while (n < sjis.size()) {
    const size_t l = codec::is_sjis_lead(s[n]) && n + 1 < sjis.size() ? 2 : 1;
    if (n + l > kLineBytes) break;
    n += l;
  }
  sjis.resize(n);
  return sjis;
}

// Moves fd, open on a regular file of size bytes, to the first line that
// begins within the last kTextFileLimit bytes: the end of a file too long to
// read whole.
bool seek_to_tail(int fd, off_t size) {
  off_t at = size - static_cast<off_t>(kTextFileLimit) - 1;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    const void* newline = std::memchr(chunk, '\n', static_cast<size_t>(n));
    if (newline != nullptr) {
      at += static_cast<const char*>(newline) - chunk + 1;
      break;
    }
    at += n;
  }
  return ::lseek(fd, at, SEEK_SET) == at;
}

// The lines of the file, the newest kHistoryLines; a file that does not
// exist reads as no lines. Only a regular file is read (the open does not
// wait, so a FIFO there is refused at once), and of one longer than
// kTextFileLimit its end. False when the file cannot be read, with reason
// saying why.
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::string* reason) {
  lines->clear();
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *reason = std::strerror(errno);
    return false;
  }
  struct stat st;
  const bool stated = ::fstat(fd, &st) == 0;
  if (stated && !S_ISREG(st.st_mode)) {
    *reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    ::close(fd);
    return false;
  }
  if (!stated ||
      (st.st_size > static_cast<off_t>(kTextFileLimit) && !seek_to_tail(fd, st.st_size))) {
    *reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  TextFileReader reader;
  reader.open_descriptor(fd);
  std::string line;
  bool line_start = true;
  while (reader.read_line(line, kFileLineBytes)) {
    // The rest of a line longer than kFileLineBytes is dropped.
    const bool whole = !line.empty() && line.back() == '\n';
    if (line_start) {
      std::string kept = prompt_line(line, reader.utf8());
      if (!kept.empty()) lines->push_back(std::move(kept));
    }
    line_start = whole;
  }
  if (lines->size() > kHistoryLines) lines->erase(lines->begin(), lines->end() - kHistoryLines);
  if (reader.end() == TextFileReader::End::kEndOfFile) return true;
  // A read error, or a file that grew past the bound while it was read.
  *reason = std::strerror(reader.end() == TextFileReader::End::kReadError ? reader.error() : EFBIG);
  return false;
}

// Makes the folder that holds path, and the folders above it, as needed.
bool make_parent_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The lock on the folder that holds path, held while it lives, so that one
// dic at a time reads, merges and renames the file: the file itself cannot
// be locked, since each write replaces it.
class FolderLock {
 public:
  enum class State { kHeld, kBusy, kUnavailable };

  explicit FolderLock(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    do fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return;
    // Another dic holds it only while it writes; one stopped meanwhile is
    // not waited for without end.
    const auto give_up = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::kHeld;
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;
      if (std::chrono::steady_clock::now() >= give_up) {
        state_ = State::kBusy;
        return;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // kUnavailable where the folder cannot be opened or its file system takes
  // no locks: the file is then written without one, as it can be.
  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
};

// Writes the lines as the whole file: a temporary file beside it, renamed
// over it. False with errno set when that failed; no temporary file is left.
bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += sjis_to_utf8(line);
    text += '\n';
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The lines reach the disc before the name does: a crash leaves the old
  // file or the new one, never an empty one.
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = error;
  }
  return ok;
}

}  // namespace

std::string history_file_path() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/dic/history";
  const std::string home = expand_home("~");
  if (home.empty() || home[0] != '/') return "";
  return home + "/.local/state/dic/history";
}

void history_open(const std::string& path) {
  history.enabled = true;
  history.path = path;
  std::string reason;
  if (!read_lines(path, &history.lines, &reason)) say_failure(reason);
}

bool history_enabled() { return history.enabled; }

const std::vector<std::string>& history_lines() { return history.lines; }

void history_add(std::string_view line) {
  if (!history.enabled) return;
  const std::string kept = prompt_line(line, false);
  if (kept.empty()) return;
  push_newest(&history.unwritten, kept);
  std::string reason;
  if (!make_parent_folders(history.path)) {
    reason = std::strerror(errno);
  } else {
    const FolderLock lock(history.path);
    std::vector<std::string> lines;
    if (lock.state() == FolderLock::State::kBusy) {
      reason = "Locked by another dic";
    } else if (read_lines(history.path, &lines, &reason)) {
      // The file as it is now, with the lines another dic added since, then
      // this run's lines that it does not hold yet.
      bool added = false;
      for (const std::string& own : history.unwritten) added |= push_newest(&lines, own);
      history.lines = std::move(lines);
      if (!added || write_lines(history.path, history.lines)) {
        history.unwritten.clear();
        return;
      }
      reason = std::strerror(errno);
    }
    // A file that could not be read is never replaced: it may hold lines
    // that this run does not know.
  }
  // The line stays in memory, and is written with a later one.
  push_newest(&history.lines, kept);
  say_failure(reason);
}

void history_reset() { history = HistoryState(); }

}  // namespace platform
