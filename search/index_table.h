// A book's index table (block 1 of its file), the entry array with the
// multi-index groups, the slot map that names the entry serving each search
// kind, the menu and the copyright notice, the index type names, and the two
// listings of a book's indexes.
#ifndef DIC_SEARCH_INDEX_TABLE_H_
#define DIC_SEARCH_INDEX_TABLE_H_

#include <cstdint>

namespace dic {

constexpr int kMaxIndexEntries = 127;
constexpr int kSlotCount = 15;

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
};
extern IndexTableState index_table;

int load_index_table();
void select_index_range(int16_t first, int16_t end);
// The entry in the slot of that type code, or nullptr.
IndexEntry* slot_entry(uint8_t code);
const char* index_type_name(const IndexEntry* entry);
int load_multi_index_table(const IndexEntry* entry);
void free_multi_index_tables();
int select_multi_index(int16_t n);
// The n-th group (from 1) in numbering order, or nullptr.
MultiIndexGroup* multi_index_group(int16_t n);
void list_search_kinds();
void list_all_indexes();

}  // namespace dic

#endif  // DIC_SEARCH_INDEX_TABLE_H_
