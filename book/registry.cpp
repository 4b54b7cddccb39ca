// The registry of selectable dictionaries, the disc catalogs, the choice of
// one or several dictionaries and the opening of the chosen one's book.
#include "book/registry.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "book/book_access.h"
#include "book/book_directory.h"
#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "codec/byte_order.h"
#include "codec/text_scan.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace dic {

namespace {

constexpr int kCatalogHeaderSize = 4;
constexpr int kCatalogEntrySize = 542;
constexpr int kCatalogTitleLimit = 80;
constexpr int kReplySize = 162;  // 161 characters and the string end
constexpr int kMaxReplyFields = 10;

// An own copy of a string, or nullptr when memory runs out.
char* copy_string(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// Entry number k (from 1) of the registry; 0 or less names the first.
DictionaryEntry* entry_number(Registry& registry, int number) {
  DictionaryEntry* entry = registry.entries;
  for (int k = 1; k < number && entry; ++k) entry = entry->next;
  return entry;
}

// A path as it is shown: its bytes are in the user's charset.
std::string shown_path(const char* path) { return platform::user_to_sjis(path); }

}  // namespace

// Asks the CD-ROM extension for its drives and keeps the first drive's
// number in lowercase hexadecimal.
int query_cdrom_drive(Registry& registry) {
  int first = 0;
  if (platform::mscdex_drive_list(&first) == 0) return -1;
  std::snprintf(registry.cdrom_drive, sizeof registry.cdrom_drive, "%x",
                static_cast<unsigned>(first));
  return 0;
}

const char* cdrom_drive_text(const Registry& registry) { return registry.cdrom_drive; }

// Appends a dictionary with own copies of its path and title; without a
// title the path, shown in Shift-JIS, serves as one.
int register_dictionary(Registry& registry, int16_t kind, const char* path, const char* title,
                        int16_t file_number, int16_t second_number, int16_t third_number) {
  if (registry.count == INT16_MAX) return -1;
  DictionaryEntry* entry = new (std::nothrow) DictionaryEntry;
  if (!entry) return -1;
  entry->kind = kind;
  const std::string path_title = title ? std::string() : shown_path(path);
  entry->path = copy_string(path);
  entry->title = copy_string(title ? title : path_title.c_str());
  if (!entry->path || !entry->title) {
    delete[] entry->path;
    delete[] entry->title;
    delete entry;
    return -1;
  }
  entry->file_number = file_number;
  entry->second_number = second_number;
  entry->third_number = third_number;

  DictionaryEntry** link = &registry.entries;
  while (*link) link = &(*link)->next;
  *link = entry;
  ++registry.count;
  return 0;
}

// Catalog file, read from block 1, offset 0 of the disc file so named:
//   bytes 0-1      (not read)
//   bytes 2-3      number of books n, big-endian
//   4 + 542k       book k, 542 bytes:
//     0-1          (not read)
//     2-81         title, up to 40 JIS X 0208 characters, ending at the
//                  first code outside 2121h-7F7Fh or after 40 characters
//     82-83        file number in the disc directory
//     174-175      second number
//     358-359      third number
// An entry cut short fails the whole catalog; no books count as none.
CatalogItem* load_catalog_file(BookAccess& book, const char* name) {
  bool found = false;
  for (int i = 1; i <= book.disc_directory.file_count; ++i) {
    if (select_disc_file(book, static_cast<int16_t>(i)) != 0) continue;
    if (std::strcmp(book.disc_directory.current_file_name, name) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return nullptr;
  if (open_block_stream(book, 1, 0) != 0) return nullptr;

  unsigned char header[kCatalogHeaderSize];
  if (stream_read(book, header, kCatalogHeaderSize) != kCatalogHeaderSize) return nullptr;
  const int books = codec::read_be16(header + 2);

  CatalogItem* items = nullptr;
  CatalogItem** tail = &items;
  for (int k = 0; k < books; ++k) {
    unsigned char record[kCatalogEntrySize];
    if (stream_read(book, record, kCatalogEntrySize) != kCatalogEntrySize) {
      free_catalog_items(items);
      return nullptr;
    }
    char title[kCatalogTitleLimit + 2];
    jis_to_sjis_string(title, record + 2, kCatalogTitleLimit);
    CatalogItem* item = new (std::nothrow) CatalogItem;
    if (!item) break;
    item->title = copy_string(title);
    if (!item->title) {
      delete item;
      break;
    }
    item->file_number = static_cast<int16_t>(codec::read_be16(record + 82));
    item->second_number = static_cast<int16_t>(codec::read_be16(record + 174));
    item->third_number = static_cast<int16_t>(codec::read_be16(record + 358));
    *tail = item;
    tail = &item->next;
  }
  return items;
}

void free_catalog_items(CatalogItem* items) {
  while (items) {
    CatalogItem* next = items->next;
    delete[] items->title;
    delete items;
    items = next;
  }
}

// Registers every book of the drive's catalog (n = -1) or only book n (1 or
// less: the first). "CATALOG1" is read, else "CATALOG2".
int load_disc_catalog(Registry& registry, BookAccess& book, const char* drive, int n) {
  if (open_source(book, true, drive) != 0) return -1;
  // A disc with an ISO 9660 file system instead of the disc directory.
  if (book.sector_reader.iso9660) return load_iso9660_catalog(registry, book, drive, n);
  CatalogItem* items = load_catalog_file(book, "CATALOG1");
  if (!items) items = load_catalog_file(book, "CATALOG2");
  if (!items) return -1;

  int result = 0;
  if (n == -1) {
    for (const CatalogItem* item = items; item; item = item->next) {
      if (register_dictionary(registry, kKindDevice, drive, item->title, item->file_number,
                              item->second_number, item->third_number) != 0)
        result = -1;
    }
  } else {
    const CatalogItem* item = items;
    for (int k = 1; k < n && item; ++k) item = item->next;
    if (!item || register_dictionary(registry, kKindDevice, drive, item->title, item->file_number,
                                     item->second_number, item->third_number) != 0)
      result = -1;
  }
  free_catalog_items(items);
  return result;
}

// Prints "%2d:%s" for every registered dictionary; returns the count.
int list_dictionaries(const Registry& registry) {
  int k = 0;
  for (const DictionaryEntry* entry = registry.entries; entry; entry = entry->next) {
    platform::out_printf("%2d:%s\n", ++k, entry->title);
  }
  return registry.count;
}

// Opens the entry's source and its disc file (for a device) or book file
// (on an ISO 9660 disc or image), saying on standard error what failed.
int open_book(BookAccess& book, DictionaryEntry* entry) {
  const bool device = entry->kind == kKindDevice || entry->kind == kKindIsoBook;
  if (open_source(book, device, entry->path) != 0) {
    platform::err_printf("Can't open Device %s\n", shown_path(entry->path).c_str());
    say_why_source_failed(book, device, entry->path);
    return -1;
  }
  if (entry->kind == kKindDevice && select_disc_file(book, entry->file_number) != 0) {
    platform::err_printf("Can't open Dictionary %s\n", entry->title);
    return -1;
  }
  if ((entry->kind == kKindIsoBook || entry->kind == kKindIsoImage) &&
      select_file_extent(book, entry->first_sector, entry->sector_count) != 0) {
    platform::err_printf("Can't open Dictionary %s\n", entry->title);
    return -1;
  }
  return 0;
}

// Chooses dictionary `number` (1 or more), or asks for one or several
// (0 or less), taking the ready answer as the first reply.
DictionaryEntry* choose_dictionary(Registry& registry, int16_t number, const char* ready_answer) {
  int chosen = number;
  if (number < 1) {
    chosen = 0;
    // With at most one dictionary there is nothing to ask.
    while (registry.count > 1) {
      char reply[kReplySize];
      if (ready_answer) {
        // A longer answer is cut to the 161 characters that a typed reply holds.
        std::snprintf(reply, sizeof reply, "%s", ready_answer);
        ready_answer = nullptr;
      } else {
        if (registry.ask_on_stderr) {
          int k = 0;
          for (const DictionaryEntry* entry = registry.entries; entry; entry = entry->next)
            platform::err_printf("%2d:%s\n", ++k, entry->title);
          platform::err_write("Dic No. ? ");
        } else {
          list_dictionaries(registry);
          platform::out_prompt("Dic No. ? ");
        }
        if (platform::read_input_line(reply, sizeof reply) == platform::kEndOfInput) return nullptr;
      }

      char* fields[kMaxReplyFields];
      const int n = codec::split_fields(kMaxReplyFields, fields, reply);
      if (n == 0) continue;
      int16_t numbers[kMaxReplyFields];
      bool valid = true;
      for (int i = 0; i < n && valid; ++i) {
        long value = codec::read_decimal(fields[i]);
        valid = value >= 1 && value <= registry.count;
        numbers[i] = static_cast<int16_t>(value);
      }
      if (!valid) {
        platform::err_printf("dic: dic select 1-%d\n", registry.count);
        continue;
      }
      if (n > 1) {
        for (int i = 0; i < n; ++i) registry.selection_list[i] = numbers[i];
      }
      registry.selection_count = static_cast<int16_t>(n);
      chosen = numbers[0];
      break;
    }
  }

  return entry_number(registry, chosen);
}

void registry_reset(Registry& registry) {
  for (DictionaryEntry* e = registry.entries; e;) {
    DictionaryEntry* next = e->next;
    delete[] e->path;
    delete[] e->title;
    delete[] e->gaiji_fonts;
    delete[] e->picture_file;
    delete[] e->sound_file;
    delete e;
    e = next;
  }
  registry = Registry();
}

}  // namespace dic
