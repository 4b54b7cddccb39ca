// The user's own text files: the configuration and gaiji map files read line
// by line within a bound, and the output file written whole.
//
// A file is read as it comes, never whole: its first bytes (up to
// kCharsetPrefix) decide whether it is UTF-8 or Shift-JIS, then lines are
// handed out one at a time. Reading stops at kTextFileLimit bytes, so that a
// huge file or an endless one (/dev/zero) ends with a message from the caller
// instead of exhausting memory.
#ifndef DIC_PLATFORM_TEXT_FILE_H_
#define DIC_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr size_t kTextFileLimit = size_t{16} << 20;  // 16 MiB
constexpr size_t kCharsetPrefix = size_t{1} << 20;   // 1 MiB

class TextFileReader {
 public:
  enum class End { kNone, kEndOfFile, kReadError, kTooLarge };

  explicit TextFileReader(size_t limit = kTextFileLimit) : limit_(limit) {}
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // Opens the file and reads its first bytes. False when it cannot be opened
  // or is a directory; error() then says why.
  bool open(const char* path);
  // As open, for a file the caller opened: it is read from its current
  // offset, and the reader closes it.
  bool open_descriptor(int fd);
  // True when the file's prefix is valid UTF-8 (a sequence cut by the end of
  // the prefix counts as valid; an ASCII or empty file is UTF-8 too).
  bool utf8() const { return utf8_; }
  // The next line: its bytes up to and including the line feed, but at most
  // max bytes (the rest of a longer line comes as the next line), as a
  // max + 1 byte fgets buffer reads. False when no byte is left: then end()
  // says why.
  bool read_line(std::string& line, size_t max);
  End end() const { return end_; }
  // The errno value of a failed open or of the read error; 0 when none.
  int error() const { return error_; }

 private:
  bool fill();  // more bytes into buffer_; false when none came

  size_t limit_;
  int fd_ = -1;
  bool utf8_ = true;
  End end_ = End::kNone;
  int error_ = 0;
  std::string buffer_;  // bytes read and not yet handed out, from at_
  size_t at_ = 0;
  size_t total_ = 0;  // bytes read from the file so far
};

// Writes the bytes as the whole file of that name, created or emptied first.
// kWritten when every byte was written and the file closed; otherwise
// `error` holds the errno of the open (kNotOpened) or of the write or close
// that failed (kWriteFailed).
enum class FileWrite { kWritten, kNotOpened, kWriteFailed };
FileWrite write_whole_file(const char* path, std::string_view bytes, int& error);

}  // namespace platform

#endif  // DIC_PLATFORM_TEXT_FILE_H_
