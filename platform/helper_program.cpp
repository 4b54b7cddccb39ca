/*
 * Bytes go into a uniquely named file, a program is looked up in $PATH, and it runs on one
 * argument while the caller blocks. The written file's path can serve as that argument; the file
 * then stays on disk until a separate call removes it. Failures come back as an empty string or
 * -1, and nothing is remembered between calls.
 */
#include "platform/helper_program.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace platform {

std::string write_new_temp_file(const char* stem, const char* suffix, std::string_view bytes,
                                int& error) {
  const char* dir = env_get("TMPDIR");
  // Only an absolute folder: the file's path is handed to a player as its
  // argument, where a relative one beginning with "-" would read as an option.
  if (dir == nullptr || dir[0] != '/') dir = "/tmp";
  const std::string tail = std::string(".") + suffix;
  std::string name = std::string(dir) + "/" + stem + "-XXXXXX" + tail;
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  // The length counts the dot: suffix "wav" gives ".wav", so 4. The X's are overwritten in place,
  // hence the writable copy.
  const int fd = mkstemps(path.data(), static_cast<int>(tail.size()));
  if (fd < 0) {
    error = errno;
    return "";
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in.
      error = n < 0 ? errno : EIO;
      close(fd);
      unlink(path.data());
      return "";
    }
    written += static_cast<size_t>(n);
  }
  // Closing can still report a failed write, so the file counts as complete only after it.
  if (close(fd) != 0) {
    error = errno;
    unlink(path.data());
    return "";
  }
  return std::string(path.data());
}

void remove_temp_file(const std::string& path) { unlink(path.c_str()); }

std::string find_program(const char* name) {
  const char* path = env_get("PATH");
  if (path == nullptr) return "";
  std::string_view folders(path);
  while (true) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // An empty element, as in "/bin::/usr/bin", is skipped rather than taken as the current
    // folder.
    if (!folder.empty()) {
      std::string file = std::string(folder) + "/" + name;
      struct stat st;
      // Folders can pass X_OK too, hence the regular-file test.
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
        return file;
    }
    if (colon == std::string_view::npos) return "";
    folders.remove_prefix(colon + 1);
  }
}

int run_program(const std::string& program, const std::string& argument) {
  std::vector<char> first(program.begin(), program.end());
  first.push_back('\0');
  std::vector<char> second(argument.begin(), argument.end());
  second.push_back('\0');
  char* argv[] = {first.data(), second.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform
