// Book directories in a Linux folder or on an ISO 9660 disc: the catalogs
// file, the subbooks' book files and gaiji fonts, and their registration.
#include "book/book_directory.h"

#include <cstring>
#include <new>
#include <set>

#include "book/book_access.h"
#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "codec/byte_order.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/iso9660.h"
#include "platform/named_file.h"

namespace dic {
namespace {

// The catalogs layout (book/CATALOGS.md):
//   header, 16 bytes: subbook count (2, big-endian), type (2: 0 electronic
//     book, 1-6 EPWING version), book-select screen (2), reserved (10)
//   then per subbook, 164 bytes: book type (2), title (80, JIS X 0208),
//     directory (8, ASCII), directory position (4), info block (2),
//     application data (4), full-width gaiji fonts (4 x 8), half-width
//     gaiji fonts (4 x 8)
//   from EPWING 2 on, after all of those, per subbook, 164 bytes:
//     reserved (4), book file name (8), picture file (8), sound file (8),
//     stream file (8),
//     padding (16), reserved (4), padding (108)
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 164;
constexpr size_t kTitleOffset = 2;
constexpr int kTitleSize = 80;
constexpr size_t kDirectoryOffset = 82;
constexpr size_t kFullFontsOffset = 100;
constexpr size_t kHalfFontsOffset = 132;
constexpr size_t kBookFileOffset = 4;
constexpr size_t kPictureFileOffset = 12;
constexpr size_t kSoundFileOffset = 20;
constexpr size_t kNameSize = 8;
constexpr int kLastType = 6;

// Catalogs files are one or two 2048-byte blocks; far larger is not one.
constexpr size_t kCatalogsLimit = 65536;

constexpr const char* kDefaultBookFile = "honmon";
constexpr const char* kFontSizes[4] = {"16", "24", "30", "48"};

// The ISO 9660 volume descriptor set starts at sector 16; a primary volume
// descriptor is type 1, a set terminator type 255.
constexpr uint32_t kFirstDescriptorSector = 16;
constexpr int kDescriptorsLooked = 32;

// An 8-byte name field: up to its first NUL, trailing spaces taken off.
// False when it holds a byte that is not printable ASCII, or is a name that
// would lead out of its directory.
bool name_field(const unsigned char* p, std::string* name) {
  size_t n = 0;
  while (n < kNameSize && p[n] != 0) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  name->assign(reinterpret_cast<const char*>(p), n);
  for (char c : *name)
    if (c <= ' ' || c > '~' || c == '/' || c == '\\') return false;
  return *name != "." && *name != "..";
}

std::string shown_name(const std::string& field) {
  std::string shown;
  for (unsigned char c : field) {
    if (c >= ' ' && c <= '~')
      shown.push_back(static_cast<char>(c));
    else
      shown += platform::string_printf("\\x%02X", c);
  }
  return shown;
}

// An own copy of a string, or nullptr when memory runs out.
char* copy_string(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The entry registered last.
DictionaryEntry* last_entry(Registry& registry) {
  DictionaryEntry* e = registry.entries;
  while (e && e->next) e = e->next;
  return e;
}

// A Linux folder.
class FolderTree : public BookTree {
 public:
  explicit FolderTree(std::string dir) : dir_(std::move(dir)) {}

  BookFile root() override {
    BookFile f;
    f.name = dir_;
    f.path = dir_;
    f.is_directory = true;
    return f;
  }

  bool list(const BookFile& dir, std::vector<BookFile>* entries) override {
    entries->clear();
    std::vector<platform::DirectoryEntry> names;
    if (!platform::list_directory(dir.path, &names)) return false;
    const bool slash = !dir.path.empty() && dir.path.back() == '/';
    for (const platform::DirectoryEntry& d : names) {
      BookFile f;
      f.name = d.name;
      f.path = dir.path + (slash ? "" : "/") + d.name;
      f.is_directory = d.is_directory;
      entries->push_back(std::move(f));
    }
    return true;
  }

  std::string read(const BookFile& file, size_t limit, std::string* bytes) override {
    switch (platform::read_small_file(file.path, limit, bytes)) {
      case platform::ReadResult::kOk:
        return "";
      case platform::ReadResult::kCannotOpen:
        return "cannot be opened";
      case platform::ReadResult::kTooLarge:
        return platform::string_printf("larger than %zu bytes: not a catalogs file", limit);
      case platform::ReadResult::kReadError:
        break;
    }
    return "cannot be read";
  }

  std::string shown(const BookFile& file) override { return platform::user_to_sjis(file.path); }

 private:
  std::string dir_;
};

// The ISO 9660 file system of the disc in a drive; files are read through
// the sector cache while the drive is the current source.
class IsoTree : public BookTree {
 public:
  // shown_prefix goes before the disc's paths in messages ("E:" for a drive).
  IsoTree(BookAccess& book, std::string volume, std::string shown_prefix)
      : book_(book), volume_(std::move(volume)), prefix_(std::move(shown_prefix)) {}

  BookFile root() override {
    BookFile f;
    f.path.push_back('/');
    f.is_directory = true;
    return f;
  }

  bool list(const BookFile& dir, std::vector<BookFile>* entries) override {
    entries->clear();
    std::vector<platform::IsoEntry> listed;
    std::string wrong;
    if (!platform::iso_list_directory(volume_, dir.path, &listed, &wrong)) {
      // A damaged directory is said once, with the image or device it is on.
      if (!wrong.empty() && said_.insert(wrong).second)
        platform::err_printf("dic: %s: %s\n", platform::user_to_sjis(volume_).c_str(),
                             wrong.c_str());
      return false;
    }
    const bool slash = !dir.path.empty() && dir.path.back() == '/';
    for (const platform::IsoEntry& e : listed) {
      BookFile f;
      f.name = e.name;
      f.path = dir.path + (slash ? "" : "/") + e.name;
      f.is_directory = e.is_directory;
      f.first_sector = e.first_sector;
      f.size = e.size;
      entries->push_back(std::move(f));
    }
    return true;
  }

  std::string read(const BookFile& file, size_t limit, std::string* bytes) override {
    bytes->clear();
    if (file.size > limit)
      return platform::string_printf("larger than %zu bytes: not a catalogs file", limit);
    unsigned char sector[kSectorSize];
    uint32_t left = file.size;
    for (uint32_t s = file.first_sector; left > 0; ++s) {
      if (read_sectors_cached(book_, s, 1, sector) != 0) return "cannot be read";
      const uint32_t take = left < kSectorSize ? left : kSectorSize;
      bytes->append(reinterpret_cast<const char*>(sector), take);
      left -= take;
    }
    return "";
  }

  std::string shown(const BookFile& file) override { return prefix_ + file.path; }

  // Whether a damaged directory has been said.
  bool damage_said() const { return !said_.empty(); }

 private:
  BookAccess& book_;
  std::string volume_;
  std::string prefix_;
  std::set<std::string> said_;
};

// The catalogs file of a tree, parsed; "" or the message to print.
std::string load_catalog(BookTree& tree, BookCatalog* catalog) {
  BookFile file;
  const BookFile root = tree.root();
  if (!find_book_file(tree, root, {"catalogs"}, &file) || file.is_directory)
    return platform::string_printf("dic: %s: no catalogs file\n", tree.shown(root).c_str());
  std::string bytes;
  std::string wrong = tree.read(file, kCatalogsLimit, &bytes);
  if (wrong.empty()) wrong = parse_catalogs(bytes, catalog);
  if (wrong.empty()) return "";
  return platform::string_printf("dic: %s: %s\n", tree.shown(file).c_str(), wrong.c_str());
}

// The "\t...\n" lines that dic -a shows for a subbook's gaiji fonts: those
// the catalog names, else every file of the subbook's gaiji folder (a book
// made without font names in its catalog).
std::string font_lines(BookTree& tree, const BookFile& subbook_dir, const CatalogSubbook& s) {
  std::string lines;
  bool named = false;
  for (int k = 0; k < 4; ++k) named = named || !s.full_fonts[k].empty() || !s.half_fonts[k].empty();
  if (!named) {
    BookFile folder;
    std::vector<BookFile> files;
    if (find_book_file(tree, subbook_dir, {"gaiji"}, &folder) && folder.is_directory &&
        tree.list(folder, &files)) {
      for (const BookFile& f : files)
        if (!f.is_directory)
          lines += platform::string_printf("\tgaiji font: %s\n", tree.shown(f).c_str());
    }
    return lines;
  }
  for (int half = 1; half >= 0; --half) {
    for (int k = 0; k < 4; ++k) {
      const std::string& name = half ? s.half_fonts[k] : s.full_fonts[k];
      if (name.empty()) continue;
      BookFile font;
      std::string where;
      if (find_book_file(tree, subbook_dir, {"gaiji", name}, &font) && !font.is_directory)
        where = tree.shown(font);
      else
        where = name + " (not found)";
      lines +=
          platform::string_printf("\t%s gaiji font, %s dots: %s\n",
                                  half ? "half-width" : "full-width", kFontSizes[k], where.c_str());
    }
  }
  return lines;
}

// Sets the picture and sound files of the entry registered last, as found
// in the subbook's data folder; a file the catalog names and the folder
// lacks is kept by its expected name, so that reading from it says so.
void set_media_files(Registry& registry, BookTree& tree, const CatalogSubbook& s) {
  DictionaryEntry* e = last_entry(registry);
  if (!e) return;
  const BookFile root = tree.root();
  for (int sound = 0; sound < 2; ++sound) {
    const std::string& name = sound ? s.sound_file : s.picture_file;
    if (name.empty()) continue;
    BookFile file;
    std::string where;
    if (find_book_file(tree, root, {s.directory, "data", name}, &file) && !file.is_directory) {
      where = tree.shown(file);
    } else {
      const std::string top = tree.shown(root);
      where = top + (top.empty() || top.back() == '/' ? "" : "/") + s.directory + "/data/" + name;
    }
    char*& field = sound ? e->sound_file : e->picture_file;
    delete[] field;
    field = copy_string(where);
  }
}

// Sets the gaiji font lines of the entry registered last.
void set_fonts(Registry& registry, const std::string& lines) {
  DictionaryEntry* e = last_entry(registry);
  if (!e || lines.empty()) return;
  delete[] e->gaiji_fonts;
  e->gaiji_fonts = copy_string(lines);
}

// An ISO 9660 volume descriptor set, read sector by sector from 16 on: true
// when it holds a primary volume descriptor before its terminator.
template <typename ReadSector>
bool iso9660_descriptors(ReadSector read) {
  for (int i = 0; i < kDescriptorsLooked; ++i) {
    const unsigned char* sector = read(kFirstDescriptorSector + i);
    if (!sector || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    if (sector[0] == 1) return true;
    if (sector[0] == 255) return false;
  }
  return false;
}

// Registers the subbooks of an ISO 9660 disc whose tree is open (its source
// current): all (n = -1) or subbook n alone, as `kind` entries with `path`.
int register_iso9660_subbooks(Registry& registry, BookAccess& book, IsoTree& tree, int16_t kind,
                              const char* path, int16_t n, const char* first_title) {
  BookCatalog catalog;
  const std::string wrong = load_catalog(tree, &catalog);
  if (!wrong.empty()) {
    // A damaged root directory has been said: no catalogs file is found in it.
    if (!tree.damage_said()) platform::err_write(wrong);
    return -1;
  }
  const BookFile root = tree.root();
  const size_t count = catalog.subbooks.size();
  size_t from = 0;
  size_t to = count;
  if (n != -1) {
    from = n <= 1 ? 0 : static_cast<size_t>(n) - 1;
    if (from >= count) return -1;
    to = from + 1;
  }
  for (size_t i = from; i < to; ++i) {
    const CatalogSubbook& s = catalog.subbooks[i];
    BookFile file;
    uint32_t first = 0;
    uint32_t sectors = 0;
    std::string edic_name;
    if (find_book_file(tree, root, {s.directory, "data", s.book_file}, &file) &&
        !file.is_directory) {
      first = file.first_sector;
      sectors = static_cast<uint32_t>((uint64_t{file.size} + kSectorSize - 1) / kSectorSize);
      // An "EDIC" image is no run of the disc's sectors: it is read as a
      // file of its own, a window on the image or the drive, by the name
      // that listings show for it.
      unsigned char head[kSectorSize];
      if (sectors > 0 && read_sectors_cached(book, first, 1, head) == 0 &&
          std::memcmp(head, "EDIC", 4) == 0) {
        edic_name = tree.shown(file);
        platform::add_file_window(book.sector_reader.windows, edic_name,
                                  kind == kKindIsoImage ? path : "",
                                  kind == kKindIsoImage ? -1 : book.sector_reader.drive,
                                  uint64_t{first} * kSectorSize, file.size);
      }
    }
    const char* title = i == from && first_title ? first_title : s.title.c_str();
    if (!edic_name.empty()) {
      if (register_dictionary(registry, kKindFile, edic_name.c_str(), title, 0, 0, 0) != 0)
        return -1;
    } else {
      if (register_dictionary(registry, kind, path, title, static_cast<int16_t>(i + 1), 0, 0) != 0)
        return -1;
      DictionaryEntry* e = last_entry(registry);
      e->first_sector = first;
      e->sector_count = sectors;
    }
    set_media_files(registry, tree, s);
    BookFile subbook_dir;
    if (find_book_file(tree, root, {s.directory}, &subbook_dir))
      set_fonts(registry, font_lines(tree, subbook_dir, s));
  }
  return 0;
}

}  // namespace

std::string parse_catalogs(std::string_view bytes, BookCatalog* catalog) {
  *catalog = BookCatalog();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  if (size < kHeaderSize)
    return platform::string_printf("%zu bytes, shorter than the %zu-byte header", size,
                                   kHeaderSize);
  const size_t count = codec::read_be16(p);
  const int type = p[3];
  if (type == 0) return "an electronic-book catalog (type 0), not an EPWING catalogs file";
  if (type > kLastType)
    return platform::string_printf("unknown catalog type %d (EPWING has 1 to %d)", type, kLastType);
  if (count == 0) return "lists no subbook";
  if (kHeaderSize + count * kEntrySize > size)
    return platform::string_printf("lists %zu subbook%s but its %zu bytes hold only %zu", count,
                                   count == 1 ? "" : "s", size, (size - kHeaderSize) / kEntrySize);

  BookCatalog result;
  result.type = type;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* e = p + kHeaderSize + i * kEntrySize;
    CatalogSubbook s;
    if (!name_field(e + kDirectoryOffset, &s.directory) || s.directory.empty()) {
      if (s.directory.empty())
        return platform::string_printf("subbook %zu has no directory name", i + 1);
      return platform::string_printf("subbook %zu: directory name \"%s\" is not a plain name",
                                     i + 1, shown_name(s.directory).c_str());
    }
    char title[kTitleSize + 2];
    jis_to_sjis_string(title, e + kTitleOffset, kTitleSize);
    s.title = title[0] ? title : s.directory;
    for (int k = 0; k < 4; ++k) {
      for (int half = 0; half < 2; ++half) {
        std::string& font = half ? s.half_fonts[k] : s.full_fonts[k];
        const unsigned char* field =
            e + (half ? kHalfFontsOffset : kFullFontsOffset) + static_cast<size_t>(k) * kNameSize;
        if (!name_field(field, &font))
          return platform::string_printf("subbook %zu: gaiji font name \"%s\" is not a plain name",
                                         i + 1, shown_name(font).c_str());
      }
    }
    // The book file's name, from EPWING 2 on and where the file holds it.
    s.book_file = kDefaultBookFile;
    const size_t second = kHeaderSize + count * kEntrySize + i * kEntrySize;
    if (type >= 2 && second + kEntrySize <= size) {
      std::string named;
      if (!name_field(p + second + kBookFileOffset, &named))
        return platform::string_printf("subbook %zu: book file name \"%s\" is not a plain name",
                                       i + 1, shown_name(named).c_str());
      if (!named.empty()) s.book_file = named;
      // Catalogs that keep their pictures and sounds in the book file leave
      // these fields zero (FreePWING's); one that holds no plain name is
      // taken for none, not for a fault of the whole catalog.
      if (!name_field(p + second + kPictureFileOffset, &s.picture_file)) s.picture_file.clear();
      if (!name_field(p + second + kSoundFileOffset, &s.sound_file)) s.sound_file.clear();
    }
    result.subbooks.push_back(std::move(s));
  }
  *catalog = std::move(result);
  return "";
}

bool find_book_file(BookTree& tree, const BookFile& dir, const std::vector<std::string>& names,
                    BookFile* found) {
  BookFile at = dir;
  std::vector<BookFile> entries;
  for (const std::string& name : names) {
    if (!at.is_directory || !tree.list(at, &entries)) return false;
    const BookFile* match = nullptr;
    for (const BookFile& e : entries) {
      if (e.name == name) {
        match = &e;
        break;
      }
      if (!match && platform::disc_name_matches(e.name, name)) match = &e;
    }
    if (!match) return false;
    at = *match;
  }
  *found = at;
  return true;
}

int register_book_directory(Registry& registry, const char* dir, const char* first_title) {
  FolderTree tree(dir);
  BookCatalog catalog;
  const std::string wrong = load_catalog(tree, &catalog);
  // A subbook's own directory, without the catalog above it: its book file,
  // with the files of its gaiji folder as its fonts.
  BookFile single;
  if (catalog.subbooks.empty() && !find_book_file(tree, tree.root(), {"catalogs"}, &single) &&
      find_book_file(tree, tree.root(), {"data", kDefaultBookFile}, &single) &&
      !single.is_directory) {
    if (register_dictionary(registry, kKindFile, single.path.c_str(), first_title, 0, 0, 0) != 0)
      return -1;
    set_fonts(registry, font_lines(tree, tree.root(), CatalogSubbook{}));
    return 0;
  }
  if (!wrong.empty()) {
    platform::err_write(wrong);
    return -1;
  }
  const BookFile root = tree.root();
  bool first = true;
  for (const CatalogSubbook& s : catalog.subbooks) {
    // A book file the folder lacks is registered where it belongs, so that
    // the numbers stay those of the catalog and opening it says what failed.
    BookFile book;
    std::string path;
    if (find_book_file(tree, root, {s.directory, "data", s.book_file}, &book) && !book.is_directory)
      path = book.path;
    else
      path = root.path + (root.path.empty() || root.path.back() == '/' ? "" : "/") + s.directory +
             "/data/" + s.book_file;
    const char* title = first && first_title ? first_title : s.title.c_str();
    first = false;
    if (register_dictionary(registry, kKindFile, path.c_str(), title, 0, 0, 0) != 0) return -1;
    set_media_files(registry, tree, s);
    BookFile subbook_dir;
    if (find_book_file(tree, root, {s.directory}, &subbook_dir))
      set_fonts(registry, font_lines(tree, subbook_dir, s));
  }
  return 0;
}

bool find_iso9660_volume(BookAccess& book) {
  unsigned char sector[kSectorSize];
  return iso9660_descriptors([&book, &sector](uint32_t n) -> const unsigned char* {
    return read_sectors_cached(book, n, 1, sector) == 0 ? sector : nullptr;
  });
}

bool is_iso9660_image(const char* path) {
  std::string sector;
  return iso9660_descriptors([&sector, path](uint32_t n) -> const unsigned char* {
    if (!platform::read_file_at(path, uint64_t{n} * kSectorSize, kSectorSize, &sector))
      return nullptr;
    return reinterpret_cast<const unsigned char*>(sector.data());
  });
}

int load_iso9660_catalog(Registry& registry, BookAccess& book, const char* drive, int16_t n) {
  // open_source has made the drive the current source.
  const int number = book.sector_reader.drive;
  const std::string letter =
      number >= 0 && number < 26 ? std::string(1, static_cast<char>('A' + number)) : "?";
  IsoTree tree(book, platform::mscdex_drive_path(number), letter + ":");
  return register_iso9660_subbooks(registry, book, tree, kKindIsoBook, drive, n, nullptr);
}

int register_book_path(Registry& registry, BookAccess& book, const char* path, const char* title) {
  if (platform::is_directory(path)) return register_book_directory(registry, path, title);
  // The catalogs file itself names the book directory it stands in.
  const std::string p = path;
  const size_t slash = p.rfind('/');
  if (platform::disc_name_matches(slash == std::string::npos ? p : p.substr(slash + 1), "catalogs"))
    return register_book_directory(
        registry, slash == std::string::npos ? "." : p.substr(0, slash + 1).c_str(), title);
  if (is_iso9660_image(path)) {
    // Its book files are runs of the image's sectors: the image is opened as
    // a plain image file and read through the sector cache.
    if (open_source(book, false, path) != 0) return -1;
    IsoTree tree(book, path, platform::user_to_sjis(path) + ":");
    return register_iso9660_subbooks(registry, book, tree, kKindIsoImage, path, -1, title);
  }
  return register_dictionary(registry, kKindFile, path, title, 0, 0, 0);
}

void list_gaiji_fonts(const Registry& registry) {
  if (registry.current && registry.current->gaiji_fonts)
    platform::out_write(registry.current->gaiji_fonts);
}

}  // namespace dic
