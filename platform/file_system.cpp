// Directory listings, small whole-file reads and the home directory.
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/system_error.h"

namespace platform {

// A null path or a failed stat, as for a dangling link, gives false, so list_directory shows such
// a link as a plain name.
bool is_directory(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string why_not_a_file(const char* path) {
  struct stat st;
  if (path == nullptr) return "";
  // lstat looks at the link itself: stat would fail with ENOENT both for a dangling link and for a
  // name that is not there.
  if (::lstat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "";
    return "it cannot be read: " + error_text(errno);
  }
  // This stat overwrites st, so for a link that resolves the tests below judge its target. A loop
  // of links fails with another errno than the two below and is reported as unreadable.
  if (S_ISLNK(st.st_mode) && ::stat(path, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return "it cannot be read: " + error_text(errno);
    // A link whose target is gone.
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target);
    // readlink adds no terminating NUL and cuts a long target silently, so a full buffer may hold
    // only part of the name and is not quoted.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
      return "it is a link to a file that does not exist";
    return "it is a link to " + std::string(target, static_cast<size_t>(n)) +
           ", which does not exist";
  }
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "it is a directory, not a file";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(st.st_mode)) return "it is a socket, not a file";
  return "it is a device, not a file";
}

bool list_directory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    const std::string full = path + "/" + name;
    entry.is_directory = is_directory(full.c_str());
    entries->push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

ReadResult read_small_file(const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::kCannotOpen;
  struct stat st;
  // Checking the open descriptor rather than the path ensures that the file tested is the file
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadResult::kCannotOpen;
  }
  // Read up to one byte past the limit, so a file that grew is caught too.
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadResult::kReadError;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
    // Tested after each chunk: with a limit of 10, a file of 10 bytes passes and one of 11 is
    // refused. Only this failure empties the output; a read error leaves what was read so far.
    if (bytes->size() > limit) {
      ::close(fd);
      bytes->clear();
      return ReadResult::kTooLarge;
    }
  }
  ::close(fd);
  return ReadResult::kOk;
}

bool read_file_at(const std::string& path, uint64_t offset, size_t size, std::string* bytes) {
  // Sized beforehand so that pread can write in place; after a short read the string keeps its
  // full size, with zeros in the unread tail.
  bytes->assign(size, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes->data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

std::string expand_home(const std::string& path) {
  // Forms such as "~name/x" are returned unchanged.
  if (path != "~" && path.compare(0, 2, "~/") != 0) return path;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    return path;
  }
  // The slash stays with the rest: with the home /home/u, "~/a" becomes "/home/u/a" and "~"
  // becomes "/home/u".
  return home + path.substr(1);
}

std::string program_directory() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return "";
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (exe[0] != '/' || slash == std::string::npos) return "";
  // For a program directly in the root, such as "/prog", substr would give "", which means failure
  // here.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace platform
