// The Linux file system as the book-directory reader sees it: what a path
// is, the names in a directory, a small file read whole with a size limit,
// and the home directory for paths written "~/...".
#ifndef DIC_PLATFORM_FILE_SYSTEM_H_
#define DIC_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One name of a directory listing.
struct DirectoryEntry {
  std::string name;
  bool is_directory = false;
};

// True when the path names a directory (symbolic links followed).
bool is_directory(const char* path);
// True when the path names a regular file (symbolic links followed).
bool is_regular_file(const char* path);

// What keeps a path that is there from being read as a regular file, in
// words for a message: "it is a directory, not a file", "it is a link to
// TARGET, which does not exist", "it cannot be read: REASON". "" when the
// path names a regular file (symbolic links followed) or nothing at all.
std::string why_not_a_file(const char* path);

// The names in a directory, "." and ".." left out, sorted byte by byte so
// that a listing does not depend on the file system's order. False when the
// directory cannot be read.
bool list_directory(const std::string& path, std::vector<DirectoryEntry>* entries);

// Result of read_small_file.
enum class ReadResult { kOk, kCannotOpen, kTooLarge, kReadError };

// Reads a regular file whole when it holds at most limit bytes.
ReadResult read_small_file(const std::string& path, size_t limit, std::string* bytes);

// Reads size bytes at offset; false when the file cannot be opened or holds
// fewer bytes there.
bool read_file_at(const std::string& path, uint64_t offset, size_t size, std::string* bytes);

// A path that begins with "~/" (or is "~") with the home directory put in
// its place: $HOME, else the password database's entry for the user. Other
// paths, and every path when no home directory is known, stay as they are.
std::string expand_home(const std::string& path);

// The folder that holds the running program (from /proc/self/exe, links
// resolved), "" when the system does not say.
std::string program_directory();

}  // namespace platform

#endif  // DIC_PLATFORM_FILE_SYSTEM_H_
