// Sector sources: the bytes behind a book source, read at offsets. Two kinds
// sit behind the one interface: an image file (mapped read-only when it is a
// regular file, else read with pread) and a CD-ROM drive of the drive table
// (read through the CD-ROM extension); a window gives a part of either as a
// file of its own.
//
// A mapped file that shrinks under the program would end it with SIGBUS at
// the first byte read past the new end. A handler of SIGBUS, made with the
// first mapping, puts a page of zero bytes in place of the one that faulted,
// so the read goes on (every length and offset read is checked as from any
// file), and marks the mapping: from then on the source reads with pread,
// whose short reads fail as reads of a shortened file always have. Tests and fuzz targets add a
// third, in-memory images with fault injection (testing/memory_image.h),
// through set_image_opener.
#ifndef DIC_PLATFORM_SECTOR_SOURCE_H_
#define DIC_PLATFORM_SECTOR_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

constexpr size_t kSourceSectorBytes = 2048;

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // Copies up to length bytes from byte offset into buffer. Returns the count
  // copied (fewer where the source ends or an unreadable part begins, 0 at or
  // past its end), or -1 when nothing could be read for a fault.
  virtual long read_at(uint64_t offset, unsigned char* buffer, size_t length) = 0;
  // The length bytes from byte offset on, in place, where the source holds
  // them all mapped: they stay readable while the source lives. nullptr
  // where it does not (not mapped, past the mapped size, or the file has
  // shrunk): read_at reads them then.
  virtual const unsigned char* view_at(uint64_t offset, size_t length) {
    (void)offset;
    (void)length;
    return nullptr;
  }
  // True when p points into the bytes view_at gives.
  virtual bool maps(const unsigned char* p) const {
    (void)p;
    return false;
  }
  // Reads count whole 2048-byte sectors from sector on; true when all arrive.
  bool read_sectors(uint32_t sector, int count, unsigned char* buffer);
};

// A file within another source: its bytes from `offset` on, `size` of them,
// of the image `base` (when drive is -1) or of the CD-ROM drive (0 = A:).
struct FileWindow {
  std::string base;
  int drive = -1;
  uint64_t offset = 0;
  uint64_t size = 0;
};
// The file windows a reader has made, by name. Each session keeps its own
// (in its sector reader), so that sessions in threads share none.
using FileWindows = std::map<std::string, FileWindow, std::less<>>;

// The image of that name: the source the image opener gives for it, else the
// window of that name in `windows` (when given), else the file, opened for
// reading. nullptr when neither exists or the file cannot be opened; the
// errno value that says why is then stored in *open_error (when given; 0
// where the system gave none).
std::unique_ptr<SectorSource> open_image_source(const char* path,
                                                const FileWindows* windows = nullptr,
                                                int* open_error = nullptr);
// While on, the sources that open_image_source opens for one regular file
// (the same path, device, inode, size and modification time) read one
// mapping of it, which lives while one of them does and, until
// release_unused_file_mappings, also after: a server whose connections each
// open the books maps them once. A file changed on disk is mapped anew.
// Off (the default): each source maps its file for itself.
void share_file_mappings(bool on);
// Drops the mappings kept for sharing that no source reads any more.
void release_unused_file_mappings();
// False makes open_image_source read every file with pread, as for a file
// that is not regular (true, the default: map regular files): a test seam,
// and dicbook export's choice, whose walk over a whole book would keep every
// page of a mapping resident.
void set_file_mapping(bool on);

// The CD-ROM drive (0 = A:) of the drive table, read in whole sectors through
// mscdex_read_sectors; an unaligned read is served from the sectors around it.
// Reads fail as the drive fails (also when the table has no such drive).
std::unique_ptr<SectorSource> open_cdrom_source(int drive);

// Makes `name` open the `size` bytes at `offset` of another source, in the
// windows given: the image that open_image_source opens as `image` when
// drive is -1, else the CD-ROM drive (0 = A:). A file inside an ISO 9660
// volume is read so, as a file of its own (an "EDIC" book file on a disc).
// The name is taken before a file of that name.
void add_file_window(FileWindows& windows, const std::string& name, const std::string& image,
                     int drive, uint64_t offset, uint64_t size);

// Test seam: a function asked first for every name open_image_source opens;
// it returns the source of that name, or nullptr for a name it does not
// hold, which then opens as always. nullptr (the default): none asked.
using ImageOpener = std::unique_ptr<SectorSource> (*)(const char* name);
void set_image_opener(ImageOpener opener);

}  // namespace platform

#endif  // DIC_PLATFORM_SECTOR_SOURCE_H_
