/*
 * Opens a typed name for reading, either as a plain file or as a stretch of bytes inside an ISO
 * 9660 volume. NamedFile::open tries the plain file first; when that fails it splits the name at
 * ":/", walks the volume's directories and notes where the file starts and how long it is.
 * Afterwards read, size and seek use the descriptor if there is one, else the volume source; open
 * closes first, so both are never set together. A descriptor keeps its own offset, while position_
 * serves volume files alone. Each of these calls clears reason_ and sets it on failure.
 */
#include "platform/named_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "codec/text_scan.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/dos_file.h"
#include "platform/file_system.h"
#include "platform/iso9660.h"
#include "platform/sector_source.h"
#include "platform/system_error.h"

namespace platform {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The typed name in the user's charset with "\" as "/" (never the second
// byte of a double-byte character).
std::string user_path(const std::string& sjis_name) {
  std::string sjis = sjis_name;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(sjis[i]);
    // The second byte of a double-byte character can be 0x5C, as in 0x95 0x5C, so it is stepped
    // over rather than turned into "/". A lead byte that ends the string has nothing to skip.
    if (codec::is_sjis_lead(b) && i + 1 < sjis.size())
      ++i;
    else if (b == '\\')
      sjis[i] = '/';
  }
  return sjis_to_user(sjis);
}

// Finds the file at `inner` ("/DIR/FILE") on the ISO 9660 volume at
// `volume`, one name at a time. "" and the entry, else what is wrong.
std::string find_on_volume(const std::string& volume, const std::string& inner,
                           const std::string& where, IsoEntry* found) {
  std::string dir = "/";
  std::vector<IsoEntry> entries;
  size_t at = 0;
  for (;;) {
    while (at < inner.size() && inner[at] == '/') ++at;
    // For "/GAIJI/GA16FULL" the first round takes "GAIJI" (at 1, slash 6) and the second starts at
    // 7, finds no slash and takes the rest as the last name.
    const size_t slash = inner.find('/', at);
    const bool last = slash == std::string::npos;
    const std::string name = inner.substr(at, last ? std::string::npos : slash - at);
    // Reached by "/" alone and by a name that ends in "/", since no characters are left to look
    // for.
    if (name.empty()) return "no file name after the directory " + dir + " of " + where;
    std::string wrong;
    if (!iso_list_directory(volume, dir, &entries, &wrong))
      return wrong.empty() ? "no ISO 9660 file system on " + where : wrong;
    const IsoEntry* match = nullptr;
    for (const IsoEntry& e : entries) {
      // An exact name ends the search even after a looser match; otherwise the first loose match
      // stands. match points into entries, so it must be used before the next listing.
      if (e.name == name) {
        match = &e;
        break;
      }
      if (!match && disc_name_matches(e.name, name)) match = &e;
    }
    const std::string shown = (dir == "/" ? "" : dir.substr(1) + "/") + name;
    if (!match) return "no " + shown + " in " + where;
    if (last) {
      if (match->is_directory) return shown + " is a directory in " + where;
      *found = *match;
      return "";
    }
    if (!match->is_directory) return shown + " is no directory in " + where;
    // The name goes on as the disc lists it, not as typed, so that the next listing is asked for
    // by the disc's own spelling.
    dir += (dir.size() > 1 ? "/" : "") + match->name;
    at = slash + 1;
  }
}

}  // namespace

bool same_in_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool disc_name_matches(std::string_view listed, std::string_view wanted) {
  std::string_view name = listed;
  const size_t semicolon = name.rfind(';');
  // Only ";" followed by digits alone is a version: "GA16FULL.;1" becomes "GA16FULL.", while "A;"
  // and "A;B" stay whole.
  if (semicolon != std::string_view::npos && semicolon + 1 < name.size() &&
      name.find_first_not_of("0123456789", semicolon + 1) == std::string_view::npos)
    name = name.substr(0, semicolon);
  // The name is compared with its trailing "." before it is compared without, so "GA16FULL.;1"
  // answers to both "GA16FULL." and "GA16FULL".
  if (same_in_any_case(name, wanted)) return true;
  return !name.empty() && name.back() == '.' &&
         same_in_any_case(name.substr(0, name.size() - 1), wanted);
}

// Defined here because the header only declares SectorSource, and the unique_ptr needs the whole
// type to destroy it.
NamedFile::NamedFile() = default;
NamedFile::~NamedFile() { close(); }

void NamedFile::close() {
  if (fd_ >= 0) dos_close(fd_);
  fd_ = -1;
  source_.reset();
}

bool NamedFile::open(const std::string& sjis_name) {
  close();
  reason_.clear();
  position_ = 0;
  // Cleared so that a failure which sets no errno shows as 0 below and is reported as ENOENT. The
  // value is saved at once, as later calls may change it.
  errno = 0;
  fd_ = dos_open_read(sjis_name);
  if (fd_ >= 0) return true;
  const int open_error = errno;
  const std::string path = expand_home(user_path(sjis_name));

  // IMAGE:/PATH, the image an existing file, or E:/PATH with E: a drive.
  std::string volume;
  std::string where;
  std::string inner;
  // A ":/" whose left side is neither a drive letter nor an image is taken as part of the path,
  // and the next one is tried. A lone letter is always a drive: with no volume for it, open fails
  // there.
  for (size_t colon = path.find(":/"); colon != std::string::npos;
       colon = path.find(":/", colon + 1)) {
    const std::string before = path.substr(0, colon);
    if (before.size() == 1 &&
        ((before[0] >= 'A' && before[0] <= 'Z') || (before[0] >= 'a' && before[0] <= 'z'))) {
      const int drive = lower(before[0]) - 'a';
      volume = mscdex_drive_path(drive);
      if (volume.empty()) {
        reason_ = "no drive " + std::string(1, static_cast<char>('A' + drive)) +
                  ": in the drive table (DICDRIVES)";
        return false;
      }
      where = "drive " + std::string(1, static_cast<char>('A' + drive)) + ":";
    } else if (is_regular_file(before.c_str()) || !dos_resolve_name(user_to_sjis(before)).empty()) {
      volume = is_regular_file(before.c_str()) ? before : dos_resolve_name(user_to_sjis(before));
      where = "the ISO 9660 image";
    } else {
      continue;
    }
    // The slash is kept: "E:/GAIJI/X" gives "/GAIJI/X".
    inner = path.substr(colon + 1);
    break;
  }
  if (volume.empty()) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      reason_ = error_text(EISDIR);
    else
      reason_ = error_text(open_error != 0 ? open_error : ENOENT);
    return false;
  }
  IsoEntry entry;
  reason_ = find_on_volume(volume, inner, where, &entry);
  if (!reason_.empty()) return false;
  int volume_error = 0;
  source_ = open_image_source(volume.c_str(), nullptr, &volume_error);
  if (!source_) {
    reason_ = volume + ": " + error_text(volume_error);
    return false;
  }
  // Widened before multiplying, so that a file far into a large volume does not overflow 32 bits.
  start_ = uint64_t{entry.first_sector} * kSourceSectorBytes;
  size_ = entry.size;
  return true;
}

long NamedFile::read(void* buffer, size_t size) {
  reason_.clear();
  if (fd_ >= 0) {
    const long got = dos_read(fd_, buffer, size);
    if (got < 0) reason_ = error_text(errno);
    return got;
  }
  if (!source_) {
    reason_ = error_text(EBADF);
    return -1;
  }
  // Cannot wrap: seek holds position_ to size_ at most, and a read adds no more than what is left.
  // With size 5000 and position 4096, a read of 2048 asks for 904.
  const uint64_t left = size_ - position_;
  const size_t want = size < left ? size : static_cast<size_t>(left);
  size_t got = 0;
  while (got < want) {
    const long n = source_->read_at(start_ + position_ + got,
                                    static_cast<unsigned char*>(buffer) + got, want - got);
    if (n < 0) {
      reason_ = error_text(EIO);
      // position_ has not moved, so the next read starts again at the same byte, whatever part of
      // the buffer was filled.
      return -1;
    }
    if (n == 0) break;  // the volume ends before the file does
    got += static_cast<size_t>(n);
  }
  position_ += got;
  return static_cast<long>(got);
}

bool NamedFile::size(uint64_t* bytes) {
  reason_.clear();
  if (fd_ >= 0) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      reason_ = error_text(errno);
      return false;
    }
    *bytes = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
  }
  if (!source_) {
    reason_ = error_text(EBADF);
    return false;
  }
  *bytes = size_;
  return true;
}

bool NamedFile::seek(uint64_t position) {
  reason_.clear();
  if (fd_ >= 0) {
    // off_t is signed; a larger value would turn negative in the cast, so it is refused as EINVAL
    // before lseek sees it.
    if (position > static_cast<uint64_t>(INT64_MAX) ||
        ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
      reason_ = error_text(position > static_cast<uint64_t>(INT64_MAX) ? EINVAL : errno);
      return false;
    }
    return true;
  }
  if (!source_) {
    reason_ = error_text(EBADF);
    return false;
  }
  // Held to the end, which keeps the subtraction in read valid and makes a read there return 0.
  position_ = position < size_ ? position : size_;
  return true;
}

}  // namespace platform
