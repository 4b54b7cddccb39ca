// The prompt's history file.
#include "platform/line_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/text_scan.h"

namespace platform {
namespace {

// The longest line kept: what the prompt's line holds.
constexpr size_t kLineBytes = 161;
// The longest line read from the file (UTF-8 takes up to 3 bytes where
// Shift-JIS takes 2); a longer one is cut.
constexpr size_t kFileLineBytes = 1024;

struct HistoryState {
  bool enabled = false;
  std::string path;
  std::vector<std::string> lines;
  bool failure_said = false;
};
HistoryState history;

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
    const size_t l = is_sjis_lead(s[n]) && n + 1 < sjis.size() ? 2 : 1;
    if (n + l > kLineBytes) break;
    n += l;
  }
  sjis.resize(n);
  return sjis;
}

// The lines of the file, the newest kHistoryLines; false when it cannot be
// read (a file that does not exist reads as no lines).
bool read_lines(const std::string& path, std::vector<std::string>* lines) {
  lines->clear();
  TextFileReader reader;
  if (!reader.open(path.c_str())) return reader.error() == ENOENT;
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
  return reader.end() == TextFileReader::End::kEndOfFile;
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

// Writes the lines as the whole file: a temporary file beside it, renamed
// over it. False with errno set when that failed; no temporary file is left.
bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
  if (!make_parent_folders(path)) return false;
  std::string text;
  for (const std::string& line : lines) {
    text += sjis_to_utf8(line);
    text += '\n';
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write_all(fd, text);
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
  read_lines(path, &history.lines);
}

bool history_enabled() { return history.enabled; }

const std::vector<std::string>& history_lines() { return history.lines; }

void history_add(std::string_view line) {
  if (!history.enabled) return;
  const std::string kept = prompt_line(line, false);
  if (kept.empty()) return;
  // Lines that another dic added since are kept: the file is read again.
  std::vector<std::string> lines;
  if (read_lines(history.path, &lines)) history.lines = std::move(lines);
  if (!history.lines.empty() && history.lines.back() == kept) return;
  history.lines.push_back(kept);
  if (history.lines.size() > kHistoryLines) history.lines.erase(history.lines.begin());
  if (!write_lines(history.path, history.lines) && !history.failure_said) {
    history.failure_said = true;
    err_printf("%s: %s: %s\n", program_invocation_short_name, history.path.c_str(),
               std::strerror(errno));
  }
}

void history_reset() { history = HistoryState(); }

}  // namespace platform
