#include "platform/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "codec/text_scan.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/named_file.h"

namespace platform {
namespace {

bool exists_as_file(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool exists_as_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of directory `dir` ("" is the current one) whose name equals
// `name` but for the case of ASCII letters, else one that does so once its
// ISO 9660 version and a trailing "." are left off (a disc copied as it is
// listed: GAI16F.;1 for gai16f); the first in byte order when several do,
// "" when none does.
std::string find_folded(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::vector<std::string> found;
  std::vector<std::string> versioned;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (same_in_any_case(entry, name))
      found.push_back(entry);
    else if (entry != "." && entry != ".." && disc_name_matches(entry, name))
      versioned.push_back(entry);
  }
  ::closedir(d);
  if (found.empty()) found.swap(versioned);
  if (found.empty()) return "";
  return *std::min_element(found.begin(), found.end());
}

// Matches path component by component without regard to case; "" when some
// component has no match.
std::string resolve_folded(const std::string& path) {
  std::string done;  // the resolved prefix: "", "/" or ending in "/"
  size_t pos = 0;
  if (path[0] == '/') {
    done = "/";
    pos = 1;
  }
  for (;;) {
    size_t slash = path.find('/', pos);
    const bool last = slash == std::string::npos;
    if (last) slash = path.size();
    const std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (last) {
      if (part.empty()) return "";
      if (exists_as_file(done + part)) return done + part;
      const std::string name = find_folded(done, part);
      return !name.empty() && exists_as_file(done + name) ? done + name : "";
    }
    if (part.empty()) continue;  // a doubled "/"
    if (part == "." || part == ".." || exists_as_dir(done + part)) {
      done += part + "/";
      continue;
    }
    const std::string name = find_folded(done, part);
    if (name.empty() || !exists_as_dir(done + name)) return "";
    done += name + "/";
  }
}

std::string resolve(const std::string& path) {
  if (exists_as_file(path)) return path;
  return resolve_folded(path);
}

}  // namespace

std::string dos_resolve_name(const std::string& sjis_name) {
  // "\" to "/", leaving the second bytes of double-byte characters alone.
  std::string sjis = sjis_name;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(sjis[i]);
    if (codec::is_sjis_lead(b) && i + 1 < sjis.size()) {
      ++i;
    } else if (b == '\\') {
      sjis[i] = '/';
    }
  }
  // No shell expanded a "~/" typed at the viewer's prompt.
  const std::string path = expand_home(sjis_to_user(sjis));
  if (path.empty()) return "";
  std::string found = resolve(path);
  if (!found.empty()) return found;
  // WIDE. is the file WIDE (but "." and ".." stay what they are).
  if (path.size() >= 2 && path.back() == '.' && path[path.size() - 2] != '.' &&
      path[path.size() - 2] != '/') {
    found = resolve(path.substr(0, path.size() - 1));
  }
  return found;
}

int dos_open_read(const std::string& sjis_name) {
  const std::string path = dos_resolve_name(sjis_name);
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long dos_read(int handle, void* buf, size_t size) {
  size_t got = 0;
  char* p = static_cast<char*>(buf);
  // One DOS read fills what the file has; a pipe or a device may need more
  // than one read() for it.
  while (got < size) {
    const ssize_t n = ::read(handle, p + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

void dos_close(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace platform
