// The registry of selectable dictionaries, the disc catalogs ("CATALOG1",
// else "CATALOG2") that fill it, the choice of one or several dictionaries,
// and the opening of the chosen one's book.
#ifndef DIC_BOOK_REGISTRY_H_
#define DIC_BOOK_REGISTRY_H_

#include <cstdint>
#include <string>

namespace dic {

struct BookAccess;

struct DictionaryEntry {
  DictionaryEntry* next = nullptr;
  int16_t kind = 0;  // 1 device, 0 image file, 2 and 3 a book file on an ISO 9660 disc or image
  char* path = nullptr;
  char* title = nullptr;  // Shift-JIS
  int16_t file_number = 0;
  int16_t second_number = 0;
  int16_t third_number = 0;
  // Kinds 2 and 3: the sectors of the book file on the disc (a count of 0: the
  // catalog names a book file that the disc lacks).
  uint32_t first_sector = 0;
  uint32_t sector_count = 0;
  // The subbook's gaiji font files as dic -a lists them ("\t...\n" lines,
  // Shift-JIS), or nullptr.
  char* gaiji_fonts = nullptr;
  // The files the catalog names for the subbook's pictures and sounds, as
  // platform::NamedFile opens them (Shift-JIS: a path, IMAGE:/PATH or
  // E:/PATH), or nullptr: they are in the book file.
  char* picture_file = nullptr;
  char* sound_file = nullptr;
  // The book's own gaiji mapping file (a configuration's "file PATH TITLE
  // map MAP"), or empty.
  std::string gaiji_map;
};

constexpr int16_t kKindFile = 0;
constexpr int16_t kKindDevice = 1;
constexpr int16_t kKindIsoBook = 2;   // on the disc in a drive; path: the drive
constexpr int16_t kKindIsoImage = 3;  // in an ISO 9660 image file; path: the image

struct CatalogItem {
  CatalogItem* next = nullptr;
  char* title = nullptr;
  int16_t file_number = 0;
  int16_t second_number = 0;
  int16_t third_number = 0;
};

struct Registry {
  DictionaryEntry* entries = nullptr;
  int16_t count = 0;
  DictionaryEntry* current = nullptr;
  int16_t selection_count = 1;
  int16_t selection_list[10] = {};
  char cdrom_drive[8] = {};  // the first CD-ROM drive in hexadecimal, from query_cdrom_drive
  // choose_dictionary writes its list and question to standard error, for
  // an output that must hold only results (--json).
  bool ask_on_stderr = false;
};

// Finds the first CD-ROM drive and keeps its number in lowercase hexadecimal
// (cdrom_drive_text), for the device setting when that is not set yet. 0, or
// -1 without a drive.
int query_cdrom_drive(Registry& registry);
// The text query_cdrom_drive wrote ("" before).
const char* cdrom_drive_text(const Registry& registry);
// Appends an entry with own copies of the path and the title (without a
// title, the path converted to Shift-JIS). 0, or -1 when memory runs out.
int register_dictionary(Registry& registry, int16_t kind, const char* path, const char* title,
                        int16_t file_number, int16_t second_number, int16_t third_number);
// The books of the disc file of that name on the open disc, or nullptr when
// the file is missing, cut short, or lists no book.
CatalogItem* load_catalog_file(BookAccess& book, const char* name);
void free_catalog_items(CatalogItem* items);
// Opens the drive and registers every book of its catalog (n = -1) or book
// n alone (1 or less: the first). 0 or -1.
int load_disc_catalog(Registry& registry, BookAccess& book, const char* drive, int n);
// Prints " k:title" for every entry; returns the count.
int list_dictionaries(const Registry& registry);
// Opens the entry's source and its disc or book file; prints why it failed.
// 0 or -1. (open_dictionary, search/index_table.h, also loads the index
// table.)
int open_book(BookAccess& book, DictionaryEntry* entry);
// Dictionary `number` (1 or more), or the one the user names when asked (0
// or less), the ready answer serving as the first reply; a reply of several
// numbers fills the selection list. nullptr at end of input or when there is
// no such dictionary. (select_dictionary, search/index_table.h, opens it.)
DictionaryEntry* choose_dictionary(Registry& registry, int16_t number, const char* ready_answer);

// Frees every entry and starts an empty registry.
void registry_reset(Registry& registry);

}  // namespace dic

#endif  // DIC_BOOK_REGISTRY_H_
