#include "authoring/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

namespace authoring {

namespace {

// The temporary files of outputs not yet committed, for the signal handler.
constexpr int kTempSlots = 8;
std::atomic<const char*> temp_slots[kTempSlots];
static_assert(std::atomic<const char*>::is_always_lock_free);

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_files_and_end(int signal) {
  for (std::atomic<const char*>& slot : temp_slots)
    if (const char* path = slot.load()) ::unlink(path);
  // SA_RESETHAND has put back the default action; the signal, blocked while
  // this runs, ends the program as soon as the handler returns.
  ::raise(signal);
}

// Installs the handler for the signals whose action is still the default
// one, once per program and signal. An ignored signal stays ignored (as under
// nohup) and is looked at again at the next output, so that one put back to
// its default action in the meantime (as by a forked child) is handled too.
void install_cleanup_handler() {
  static bool decided[std::size(kCleanupSignals)] = {};
  for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if (decided[i]) continue;
    const int signal = kCleanupSignals[i];
    struct sigaction old;
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    decided[i] = true;
    if (old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = remove_temp_files_and_end;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// Keeps the cleanup signals away while a temporary file is made or renamed
// and its slot changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Restores errno on leaving a scope, across the clean-up of a failure.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }

 private:
  int saved_;
};

// The path with its symbolic links followed, as far as they lead (the last
// one may name a file not there yet).
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<size_t>(st.st_size) + 256, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) == link.size()) return path;
    link.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    path = link;
  }
  return path;
}

// A temporary file of target is named ".NAME.dicbook.XXXXXX" beside it
// (mkostemp's six letters and digits), NAME cut to 200 bytes so that the
// name keeps within 255; the word tells it from a file of the user's, such
// as ".NAME.backup". Its directory, with the slash ("" for the working
// directory), and the name's part before the six characters.
constexpr size_t kNameKept = 200;
constexpr size_t kUniqueLength = 6;

std::string directory_part(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? "" : target.substr(0, slash + 1);
}

std::string temporary_prefix(const std::string& target) {
  const std::string dir = directory_part(target);
  std::string prefix = ".";
  prefix.append(target, dir.size(), kNameKept).append(".dicbook.");
  return prefix;
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the temporary files of target that no live run holds: each is
// taken only with its lock, and only while its name still leads to the file
// locked (the lock is held until the name is unlinked, so the run that made
// a file taken so sees it gone).
void remove_stale_temporaries_of(const std::string& target) {
  const std::string dir = directory_part(target);
  const std::string prefix = temporary_prefix(target);
  std::vector<std::string> found;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (const struct dirent* e = ::readdir(d))
      if (is_temporary_name(e->d_name, prefix)) found.push_back(dir + e->d_name);
    ::closedir(d);
  }
  for (const std::string& path : found) {
    struct stat held, named;
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
      continue;  // no device opened
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// Locks a temporary file just made. False when the clean-up of another run
// took it before the lock (that run holds the lock, or has already removed
// the name): the caller makes another. Where the file system has no such
// locks the file stays unlocked, and a clean-up cannot lock it either.
bool lock_new_temporary(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat st;
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Syncs the directory that holds path, so that a rename in it lasts.
void sync_directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool OutputFile::open(const std::string& path, bool seekable) {
  abandon();
  int fd = -1;
  if (path == "-") {
    fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  } else {
    if (path.empty() || path.back() == '/') {
      errno = path.empty() ? ENOENT : EISDIR;
      return false;
    }
    const std::string target = follow_links(path);
    struct stat st;
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && S_ISLNK(st.st_mode)) return errno = ELOOP, false;
    if (exists && S_ISDIR(st.st_mode)) return errno = EISDIR, false;
    if (exists && !S_ISREG(st.st_mode)) {
      do fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      while (fd < 0 && errno == EINTR);
    } else {
      remove_stale_temporaries_of(target);
      return open_temporary(target, exists ? &st : nullptr);
    }
  }
  if (fd < 0) return false;
  if (seekable && ::lseek(fd, 0, SEEK_CUR) < 0) {
    // A pipe: what is written gathers in an anonymous file for commit().
    stream_ = std::tmpfile();
    copy_out_ = true;
  } else {
    stream_ = ::fdopen(fd, "wb");
  }
  if (!stream_) {
    ErrnoKept kept;
    ::close(fd);
    copy_out_ = false;
    return false;
  }
  if (copy_out_) straight_fd_ = fd;
  return true;
}

bool OutputFile::open_temporary(const std::string& target, const struct stat* old) {
  const std::string pattern =
      directory_part(target) + temporary_prefix(target) + std::string(kUniqueLength, 'X');
  int fd = -1;
  mode_t mode;
  {
    SignalsHeld held;
    install_cleanup_handler();
    mode = old ? old->st_mode & 0777 : 0666 & ~current_umask();
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      std::string temp = pattern;
      fd = ::mkostemp(temp.data(), O_CLOEXEC);
      if (fd < 0) return false;
      if (!lock_new_temporary(fd)) {
        ::close(fd);
        fd = -1;
        continue;
      }
      temp_ = std::move(temp);
    }
    if (fd < 0) return errno = EEXIST, false;
    // The lock lasts while this descriptor is open, past the stream's close.
    lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < kTempSlots && slot_ < 0; ++i) {
      const char* empty = nullptr;
      if (temp_slots[i].compare_exchange_strong(empty, temp_.c_str())) slot_ = i;
    }
  }
  target_ = target;
  if (lock_fd_ < 0) {
    ErrnoKept kept;
    ::close(fd);
    abandon();
    return false;
  }
  // The old file's owner where that can be kept (only root may give a file
  // away; a member of the group may keep that), then its mode.
  if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
    const bool kept = ::fchown(fd, old->st_uid, old->st_gid) == 0 ||
                      ::fchown(fd, static_cast<uid_t>(-1), old->st_gid) == 0;
    (void)kept;
  }
  if (::fchmod(fd, mode) != 0 || !(stream_ = ::fdopen(fd, "wb"))) {
    ErrnoKept kept;
    ::close(fd);
    abandon();
    return false;
  }
  return true;
}

bool OutputFile::commit() { return finish() && put_in_place(); }

bool OutputFile::finish() {
  if (!stream_) return errno = EBADF, false;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  if (copy_out_) {
    // The gathered bytes go out to the pipe.
    std::rewind(stream);
    char chunk[65536];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
      ok = write_all(straight_fd_, chunk, n);
    ok = ok && !std::ferror(stream);
    std::fclose(stream);
    ok = ::close(straight_fd_) == 0 && ok;
    straight_fd_ = -1;
    copy_out_ = false;
    finished_ = ok;
    return ok;
  }
  if (temp_.empty()) {
    ok = std::fclose(stream) == 0 && ok;
    finished_ = ok;
    return ok;
  }
  ok = ok && ::fsync(::fileno(stream)) == 0;
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) {
    abandon();
    return false;
  }
  finished_ = true;
  return true;
}

bool OutputFile::put_in_place() {
  std::string placed;
  if (!rename_over_target(placed)) return false;
  if (!placed.empty()) sync_directory_of(placed);
  return true;
}

bool OutputFile::rename_over_target(std::string& placed) {
  placed.clear();
  if (!finished_) return errno = EBADF, false;
  finished_ = false;
  if (temp_.empty()) return true;  // written straight
  bool ok;
  {
    SignalsHeld held;
    ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (ok) {
      if (slot_ >= 0) temp_slots[slot_].store(nullptr);
      slot_ = -1;
      temp_.clear();
    }
  }
  if (!ok) {
    abandon();
    return false;
  }
  ::close(lock_fd_);
  lock_fd_ = -1;
  placed = std::move(target_);
  target_.clear();
  return true;
}

void OutputFile::abandon() {
  ErrnoKept kept;
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (straight_fd_ >= 0) ::close(straight_fd_);
  straight_fd_ = -1;
  copy_out_ = false;
  finished_ = false;
  if (!temp_.empty()) {
    SignalsHeld held;
    ::unlink(temp_.c_str());
    if (slot_ >= 0) temp_slots[slot_].store(nullptr);
    slot_ = -1;
    temp_.clear();
  }
  // Unlocked only once the name is gone.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  target_.clear();
}

bool commit_set(OutputFile& main, const std::vector<Companion>& companions, std::string& failed) {
  auto drop_all = [&] {
    ErrnoKept kept;
    main.abandon();
    for (const Companion& c : companions)
      if (c.output) c.output->abandon();
    return false;
  };
  // Written out and synced, each still under its temporary name.
  failed = "";
  for (const Companion& c : companions) {
    if (c.output && !c.output->finish()) {
      failed = c.path;
      return drop_all();
    }
  }
  if (!main.finish()) return drop_all();  // failed: "" for main
  // The files placed, whose directories are synced once all are in place:
  // the renames follow each other closely.
  std::vector<std::string> placed(1 + companions.size());
  {
    SignalsHeld held;
    // The old companions go first: until the new ones are in place, the
    // book, old or new, has none.
    for (const Companion& c : companions) {
      std::string old;
      if (!c.output) {
        old = follow_links(c.path);
        struct stat st;
        if (::lstat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      } else if (!c.output->temp_.empty()) {
        old = c.output->target_;
      } else {
        continue;  // written straight, already done
      }
      if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
        failed = c.path;
        return drop_all();
      }
    }
    if (!main.rename_over_target(placed[0])) return drop_all();
    for (size_t i = 0; i < companions.size(); ++i) {
      const Companion& c = companions[i];
      if (c.output && !c.output->rename_over_target(placed[i + 1])) {
        failed = c.path;
        return drop_all();
      }
    }
  }
  std::vector<std::string> synced;
  for (const std::string& path : placed) {
    const std::string dir = directory_part(path);
    if (path.empty() || std::find(synced.begin(), synced.end(), dir) != synced.end()) continue;
    synced.push_back(dir);
    sync_directory_of(path);
  }
  return true;
}

void remove_stale_temporaries(const std::string& path) {
  if (path.empty() || path == "-" || path.back() == '/') return;
  remove_stale_temporaries_of(follow_links(path));
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::FILE* open_seekable_input(const std::string& path,
                               const std::function<void(uint64_t)>& copied) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return nullptr;
  struct stat st;
  if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode)) return in;
  std::FILE* copy = std::tmpfile();
  bool ok = copy != nullptr;
  uint64_t size = 0;
  char chunk[65536];
  size_t n;
  while (ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    ok = std::fwrite(chunk, 1, n, copy) == n;
    size += n;
    if (copied) copied(size);
  }
  ok = ok && !std::ferror(in) && std::fflush(copy) == 0 && std::fseek(copy, 0, SEEK_SET) == 0;
  if (!ok && errno == 0) errno = EIO;
  ErrnoKept kept;
  std::fclose(in);
  if (ok) return copy;
  if (copy) std::fclose(copy);
  return nullptr;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  OutputFile out;
  if (!out.open(path)) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
    out.abandon();
    return false;
  }
  return out.commit();
}

}  // namespace authoring
