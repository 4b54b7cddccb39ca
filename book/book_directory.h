// Book directories: a folder (written by an authoring tool, or copied off a
// disc) or the ISO 9660 file system of a disc, whose "catalogs" file lists
// subbooks, each in a directory of its own with its book file at
// <directory>/data/honmon and its gaiji fonts in <directory>/gaiji. The
// layout of the catalogs file is written down in book/CATALOGS.md.
//
// Names are matched in any letter case, with an ISO 9660 version (";1") and
// one trailing "." accepted: "CATALOGS.;1" is "catalogs".
#ifndef DIC_BOOK_BOOK_DIRECTORY_H_
#define DIC_BOOK_BOOK_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dic {

struct BookAccess;
struct Registry;

// One subbook of a catalogs file.
struct CatalogSubbook {
  std::string title;      // Shift-JIS; the directory name when the catalog gives none
  std::string directory;  // the subbook's directory, as the catalog spells it
  std::string book_file;  // the book file's name in <directory>/data ("honmon" unless named)
  // Gaiji font files: full-width then half-width, 16, 24, 30 and 48 dots; "" = none.
  std::string full_fonts[4];
  std::string half_fonts[4];
  // The files in <directory>/data that hold the subbook's pictures and
  // sounds, from EPWING 2 on; "" = none (they are then in the book file).
  std::string picture_file;
  std::string sound_file;
};

struct BookCatalog {
  int type = 0;  // 1 to 6: the EPWING version of the layout
  std::vector<CatalogSubbook> subbooks;
};

// Parses a catalogs file. "" on success, else what is wrong with it (the
// catalog is then left empty).
std::string parse_catalogs(std::string_view bytes, BookCatalog* catalog);

// A file found in a book directory.
struct BookFile {
  std::string name;  // as the directory lists it
  std::string path;  // a Linux path, or the path on the ISO 9660 disc
  bool is_directory = false;
  uint32_t first_sector = 0;  // ISO 9660: the file's first sector
  uint32_t size = 0;          // ISO 9660: its size in bytes
};

// The tree a book directory lies in: a Linux folder or a disc's ISO 9660
// file system.
class BookTree {
 public:
  virtual ~BookTree() = default;
  // The entries of a directory found before (or of the root).
  virtual bool list(const BookFile& dir, std::vector<BookFile>* entries) = 0;
  // A file found before, read whole when it holds at most limit bytes; "" on
  // success, else what went wrong.
  virtual std::string read(const BookFile& file, size_t limit, std::string* bytes) = 0;
  virtual BookFile root() = 0;
  // The path as messages and listings show it (in the user's charset).
  virtual std::string shown(const BookFile& file) = 0;
};

// Finds a path below dir, one name per component, each matched with
// platform::disc_name_matches (an exact match first). False when a component
// is missing.
bool find_book_file(BookTree& tree, const BookFile& dir, const std::vector<std::string>& names,
                    BookFile* found);

// Registers every subbook of the catalogs file in the folder dir, each as an
// image file (its book file, plain or "EDIC"), titled from the catalog;
// first_title, when given (Shift-JIS), names the first one. A missing or
// malformed catalogs file prints what is wrong ("dic: PATH: ...") and
// registers nothing. A folder without a catalogs file but with data/honmon
// (one subbook's own directory) registers that book file. 0 or -1.
int register_book_directory(Registry& registry, const char* dir, const char* first_title);

// True when the current source (a CD-ROM drive) carries an ISO 9660 volume
// descriptor set with a primary volume descriptor from sector 16 on.
bool find_iso9660_volume(BookAccess& book);

// Registers the subbooks of the catalogs file of the ISO 9660 disc in the
// drive (open as the current source): all of them (n = -1) or only subbook
// n (1 or less: the first). 0 or -1; a malformed catalogs file says so.
int load_iso9660_catalog(Registry& registry, BookAccess& book, const char* drive, int16_t n);

// True when the file is an ISO 9660 image (its volume descriptors).
bool is_iso9660_image(const char* path);

// Registers what a -f option or a configuration "file" line names: every
// subbook of a book directory (named by itself or by its catalogs file), or
// of the book directory on an ISO 9660 image, or else the one book file or
// "EDIC" image. title (Shift-JIS, or
// nullptr) names the first. 0 or -1.
int register_book_path(Registry& registry, BookAccess& book, const char* path, const char* title);

// Prints the gaiji font files of the current dictionary's subbook, one a
// line after a tab, as dic -a lists them.
void list_gaiji_fonts(const Registry& registry);

}  // namespace dic

#endif  // DIC_BOOK_BOOK_DIRECTORY_H_
