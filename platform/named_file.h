// A file named the way the font viewers' users name it, wherever it lies:
//
//   - a Linux path, typed as on DOS (platform/dos_file.h), "~/" being the
//     home directory; in a book directory copied off a disc, names are also
//     matched with an ISO 9660 version (";1") and one trailing "." left off
//     ("gaiji/ga16full" opens "GAIJI/GA16FULL.;1");
//   - IMAGE:/DIR/FILE, a file inside the ISO 9660 image IMAGE;
//   - E:/DIR/FILE, a file on the ISO 9660 volume of drive E: of the drive
//     table (DICDRIVES, platform/cdrom.h).
//
// The last two are the forms in which dic -a shows a font on a disc or an
// image. Their names are matched as those of a book directory: exactly
// first, else in any letter case with the version and a trailing "." left
// off the listed name.
#ifndef DIC_PLATFORM_NAMED_FILE_H_
#define DIC_PLATFORM_NAMED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SectorSource;

class NamedFile {
 public:
  NamedFile();
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  // Opens the file of the typed name (Shift-JIS) for reading from its start.
  // False when it cannot: reason() then says why.
  bool open(const std::string& sjis_name);
  // Reads on from where the last read ended: the count read (short at the
  // end of the file), or -1 with reason() set.
  long read(void* buffer, size_t size);
  // The open file's size in bytes; false with reason() set.
  bool size(uint64_t* bytes);
  // Makes the next read start at that byte of the file; false with reason()
  // set. A position past the end reads nothing.
  bool seek(uint64_t position);
  void close();

  // Why the last open or read failed ("No such file or directory", "no
  // FIRST/GAIJI/X in the ISO 9660 image", ...), in the user's charset.
  const std::string& reason() const { return reason_; }

 private:
  int fd_ = -1;
  std::unique_ptr<SectorSource> source_;  // the image or drive of an ISO 9660 file
  uint64_t start_ = 0;                    // the file's first byte on the volume
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  std::string reason_;
};

// True when two names are equal but for the case of ASCII letters.
bool same_in_any_case(std::string_view a, std::string_view b);

// True when a name listed in a directory (of a disc, an image or a book
// directory copied off a disc) stands for the wanted one: equal but for the
// case of ASCII letters, after an ISO 9660 version (";" and digits) and then
// one trailing "." are taken off the listed name.
bool disc_name_matches(std::string_view listed, std::string_view wanted);

}  // namespace platform

#endif  // DIC_PLATFORM_NAMED_FILE_H_
