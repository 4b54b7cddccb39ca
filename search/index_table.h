// A book's index table (block 1 of its file), the entry array with the
// multi-index groups, the slot map that names the entry serving each search
// kind, the menu and the copyright notice, the index type names, and the two
// listings of a book's indexes; and the opening of a dictionary for search,
// its book and its index table.
#ifndef DIC_SEARCH_INDEX_TABLE_H_
#define DIC_SEARCH_INDEX_TABLE_H_

#include <cstdint>

namespace dic {

struct Searcher;

struct DictionaryEntry;

constexpr int kMaxIndexEntries = 127;
constexpr int kSlotCount = 15;

// Index type codes, the first byte of an entry of the index table: the
// texts and the search indexes that the reader tells apart.
constexpr uint8_t kTypeBodyText = 0x00;
constexpr uint8_t kTypeMenu = 0x01;
constexpr uint8_t kTypeCopyright = 0x02;
constexpr uint8_t kTypeKanaExact = 0x30;
constexpr uint8_t kTypeAlphabetExact = 0x40;
constexpr uint8_t kTypeKanji = 0x50;
constexpr uint8_t kTypeNotationExact = 0x60;
constexpr uint8_t kTypeKanaSuffix = 0x70;
constexpr uint8_t kTypeNotationSuffix = 0x71;
constexpr uint8_t kTypeAlphabetSuffix = 0x72;
constexpr uint8_t kTypeWord = 0x80;
constexpr uint8_t kTypeCross = 0x81;  // heading condition and cross search
constexpr uint8_t kTypeKanaPrefix = 0x90;
constexpr uint8_t kTypeNotationPrefix = 0x91;
constexpr uint8_t kTypeAlphabetPrefix = 0x92;
constexpr uint8_t kTypeNumber = 0xA0;
constexpr uint8_t kTypeMultiIndex = 0xFF;  // a table of further index groups

struct IndexEntry {
  uint8_t type = 0;
  uint8_t style[3] = {};
  uint32_t start_block = 0;
  uint32_t block_count = 0;
};

struct MultiIndexGroup {
  MultiIndexGroup* next = nullptr;
  int16_t first_entry = 0;
  int16_t end_entry = 0;
  char name[32] = {};  // Shift-JIS, at most 30 bytes
};

struct MultiIndexTable {
  MultiIndexTable* next = nullptr;  // the table loaded before this one
  MultiIndexGroup* groups = nullptr;
};

// Slot codes in slot order.
extern const uint8_t slot_codes[kSlotCount];

struct IndexTableState {
  IndexEntry entries[kMaxIndexEntries];
  int16_t book_entries = 0;
  int16_t next_free_entry = 0;
  IndexEntry* slots[kSlotCount] = {};
  int16_t range_first = 0;
  int16_t range_end = 0;
  MultiIndexTable* tables = nullptr;  // most recently loaded first
  char type_name[64] = {};            // the name index_type_name made last
};

// Loads block 1 of the current file into the entry array, releases the
// multi-index lists and selects the standard range; then loads the
// multi-index table of every entry of type FFh, in table order, leaving out
// silently any that fails. 0, or -1 (nothing changed) when block 1 cannot
// be read.
int load_index_table(Searcher& searcher);
// Rebuilds the slot map from entry positions first to end - 1 (the last
// entry of each type wins) and makes that range current.
void select_index_range(Searcher& searcher, int16_t first, int16_t end);
// The entry in the slot of that type code, or nullptr.
IndexEntry* slot_entry(Searcher& searcher, uint8_t code);
// The Shift-JIS name of the entry's type, or "%02x %s" with its category
// in the index table's buffer, which the next call overwrites.
const char* index_type_name(Searcher& searcher, const IndexEntry* entry);
// Reads the multi-index table that starts at the entry's start block and
// puts it and its groups in front of the lists. 0, or -1 with nothing kept.
int load_multi_index_table(Searcher& searcher, const IndexEntry* entry);
// Releases every table and group; the lists become empty.
void free_multi_index_tables(Searcher& searcher);
// 0 selects the standard range, n >= 1 the n-th group; -1 when there is no
// such group. Announces the choice when serach_index is on.
int select_multi_index(Searcher& searcher, int16_t n);
// The n-th group (from 1) in numbering order, or nullptr: tables from the
// most recently loaded, groups of a table from the last on disc.
MultiIndexGroup* multi_index_group(Searcher& searcher, int16_t n);
// Prints the search kinds that the slot map offers ("indexlist").
void list_search_kinds(Searcher& searcher);
// Prints the type name of each of the book's entries, then each group's
// name and entries, in load order (the all_index setting).
void list_all_indexes(Searcher& searcher);

}  // namespace dic

#endif  // DIC_SEARCH_INDEX_TABLE_H_
