// Scratch files of the fuzz targets. They live in /dev/shm where that
// directory exists, since rewriting a file of a disk file system for every
// input costs a flush to the disk each time; else in the temporary
// directory. Each name gets a random part, so that targets running at once
// do not meet, and everything made here is removed when the target exits.
#ifndef DIC_FUZZ_SCRATCH_H_
#define DIC_FUZZ_SCRATCH_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz {

inline std::vector<std::filesystem::path>& scratch_made() {
  static std::vector<std::filesystem::path> made;
  return made;
}

// A fresh path for a scratch file or directory, "PREFIX_RANDOM_NAME".
inline std::string scratch_path(const std::string& prefix, const std::string& name) {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return std::filesystem::path("/dev/shm");
    return std::filesystem::temp_directory_path();
  }();
  if (scratch_made().empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const std::filesystem::path& p : scratch_made()) std::filesystem::remove_all(p, ec);
    });
  }
  std::filesystem::path path =
      dir / (prefix + "_" + std::to_string(std::random_device()()) + "_" + name);
  scratch_made().push_back(path);
  return path.string();
}

// Writes the bytes as the whole file, after `hole` bytes that read as zeros.
inline bool write_scratch(const std::string& path, const void* data, size_t size, long hole = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fseek(f, hole, SEEK_SET) == 0 && std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz

#endif  // DIC_FUZZ_SCRATCH_H_
