// The registry of selectable dictionaries, the disc catalogs ("CATALOG1",
// else "CATALOG2") that fill it, the selection of one or several
// dictionaries, and the opening of the chosen one.
#ifndef DIC_BOOK_REGISTRY_H_
#define DIC_BOOK_REGISTRY_H_

#include <cstdint>

namespace dic {

struct DictionaryEntry {
  DictionaryEntry* next = nullptr;
  int16_t kind = 0;  // 1 device, 0 image file
  char* path = nullptr;
  char* title = nullptr;  // Shift-JIS
  int16_t file_number = 0;
  int16_t second_number = 0;
  int16_t third_number = 0;
};

constexpr int16_t kKindFile = 0;
constexpr int16_t kKindDevice = 1;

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
};
extern Registry registry;

// Finds the first CD-ROM drive; its number in lowercase hexadecimal becomes
// the device setting when that is not set yet. 0, or -1 without a drive.
int query_cdrom_drive();
// The text query_cdrom_drive() wrote ("" before).
const char* cdrom_drive_text();
int register_dictionary(int16_t kind, const char* path, const char* title, int16_t file_number,
                        int16_t second_number, int16_t third_number);
CatalogItem* load_catalog_file(const char* name);
void free_catalog_items(CatalogItem* items);
int load_disc_catalog(const char* drive, int16_t n);
int list_dictionaries();
int open_dictionary(DictionaryEntry* entry);
int select_dictionary(int16_t number, const char* ready_answer);

}  // namespace dic

#endif  // DIC_BOOK_REGISTRY_H_
