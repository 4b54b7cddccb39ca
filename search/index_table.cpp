// A book's index table, the slot map, the multi-index groups, the index type
// names, the two listings of a book's indexes, and the opening of a
// dictionary for search.
#include "search/index_table.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "codec/byte_order.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "search/searcher.h"

namespace dic {

const uint8_t slot_codes[kSlotCount] = {
    kTypeKanaExact,      kTypeAlphabetExact,  kTypeKanji,  kTypeNotationExact, kTypeKanaSuffix,
    kTypeNotationSuffix, kTypeAlphabetSuffix, kTypeWord,   kTypeCross,         kTypeKanaPrefix,
    kTypeNotationPrefix, kTypeAlphabetPrefix, kTypeNumber, kTypeMenu,          kTypeCopyright,
};

namespace {

// Sizes of the records of the index table and the multi-index table.
constexpr int kEntrySize = 16;
constexpr int kTableHeaderSize = 16;
constexpr int kGroupRecordSize = 32;
constexpr int kGroupNameLimit = 30;
// Group numbers are signed 16-bit, so no more groups than that are kept.
constexpr long kMaxGroups = 32767;

// The names of the index type codes, searched in this order.
struct TypeName {
  uint8_t code;
  const char* utf8;
};
constexpr TypeName kTypeNames[] = {
    {kTypeBodyText, "本文データ"},
    {kTypeMenu, "メニュー表示データ"},
    {kTypeCopyright, "著作権表示データ"},
    {0x03, "単語検索用見出しデータ"},
    {0x04, "前方一致かな検索用見出しデータ"},
    {0x05, "前方一致表記検索用見出しデータ"},
    {0x06, "後方一致かな検索用見出しデータ"},
    {0x07, "後方一致表記検索用見出しデータ"},
    {0x08, "前方一致英字検索用見出しデータ"},
    {0x09, "後方一致英字検索用見出しデータ"},
    {0x0A, "見出し条件，クロス検索用見出しデータ"},
    {0x0B, "数字検索用見出しデータ"},
    {0x20, "メニュー表示用データ２"},
    {0x21, "著作権表示データ２"},
    {0x23, "著作権表示データ３"},
    {0x24, "音データ用見出しデータ"},
    {0xD0, "図版データ"},
    {0xE0, "色表示用データ"},
    {0xF0, "暗証データ"},
    {kTypeKanaExact, "かな検索用インデックス"},
    {kTypeAlphabetExact, "英字検索用インデックス"},
    {kTypeKanji, "漢字検索用インデックス"},
    {kTypeNotationExact, "表記形検索用インデックス"},
    {kTypeKanaSuffix, "後方一致かな検索用インデックス"},
    {kTypeNotationSuffix, "後方一致表記形検索用インデックス"},
    {kTypeAlphabetSuffix, "後方一致英字検索用インデックス"},
    {kTypeWord, "単語検索用インデックス"},
    {kTypeCross, "見出し条件・クロス検索用インデックス"},
    {kTypeKanaPrefix, "前方一致かな検索用インデックス"},
    {kTypeNotationPrefix, "前方一致表記形検索用インデックス"},
    {kTypeAlphabetPrefix, "前方一致英字検索用インデックス"},
    {kTypeNumber, "項目番号（数字）インデックス"},
    {0xB0, "ペ－ジ検索用インデックス"},
    {0xB1, "漢字総画数インデックス"},
    {kTypeMultiIndex, "複合インデックステ－ブル"},
};
constexpr int kTypeNameCount = sizeof kTypeNames / sizeof kTypeNames[0];

// Category names by the high 4 bits of a code that has no name of its own.
constexpr const char* kCategoryNames[16] = {
    "デ－タ",
    "デ－タ",
    "デ－タ",  // 0x0-0x2
    "階層化インデックス",
    "階層化インデックス",
    "階層化インデックス",  // 0x3-0x5
    "階層化インデックス",
    "階層化インデックス",
    "階層化インデックス",  // 0x6-0x8
    "階層化インデックス",
    "階層化インデックス",  // 0x9-0xA
    "非階層化インデックス",
    "非階層化インデックス",  // 0xB-0xC
    "図版デ－タ",            // 0xD
    "その他",
    "その他",  // 0xE-0xF
};

// The search-kind summary: three lines of prefix/suffix/exact kinds, then
// one line of five single kinds.
struct KindLine {
  const char* format_utf8;
  uint8_t codes[3];  // prefix, suffix, exact
};
constexpr KindLine kKindLines[] = {
    {"%s%s%sかな検索\n", {kTypeKanaPrefix, kTypeKanaSuffix, kTypeKanaExact}},
    {"%s%s%s英字検索\n", {kTypeAlphabetPrefix, kTypeAlphabetSuffix, kTypeAlphabetExact}},
    {"%s%s%s表記検索\n", {kTypeNotationPrefix, kTypeNotationSuffix, kTypeNotationExact}},
};
constexpr const char* kKindWordsUtf8[3] = {"前方", "後方", "完全"};
constexpr uint8_t kSingleKindCodes[5] = {kTypeKanji, kTypeWord, kTypeCross, kTypeNumber, kTypeMenu};
constexpr const char* kSingleKindsUtf8[5] = {
    "漢字検索\n", "単語検索\n", "見出し検索\n", "数字検索\n", "メニュ－検索\n",
};

// The Japanese texts above in Shift-JIS, converted once at first use.
struct SjisTexts {
  std::string type_names[kTypeNameCount];
  std::string categories[16];
  std::string kind_formats[3];
  std::string kind_words[3];
  std::string single_kinds[5];
  std::string standard_banner;  // the standard range, under serach_index
  std::string group_banner;     // a group, under serach_index
};
SjisTexts make_sjis_texts() {
  SjisTexts texts;
  for (int i = 0; i < kTypeNameCount; ++i)
    texts.type_names[i] = platform::utf8_to_sjis(kTypeNames[i].utf8);
  for (int i = 0; i < 16; ++i) texts.categories[i] = platform::utf8_to_sjis(kCategoryNames[i]);
  for (int i = 0; i < 3; ++i) {
    texts.kind_formats[i] = platform::utf8_to_sjis(kKindLines[i].format_utf8);
    texts.kind_words[i] = platform::utf8_to_sjis(kKindWordsUtf8[i]);
  }
  for (int i = 0; i < 5; ++i) texts.single_kinds[i] = platform::utf8_to_sjis(kSingleKindsUtf8[i]);
  texts.standard_banner = platform::utf8_to_sjis("－－ 00:Standard Index －－\n");
  texts.group_banner = platform::utf8_to_sjis("－－ %02d:%s －－\n");
  return texts;
}

const SjisTexts& sjis_texts() {
  static const SjisTexts texts = make_sjis_texts();
  return texts;
}

// Index table entry, 16 bytes:
//   byte 0       type code
//   byte 1       (not read)
//   bytes 2-5    start block, big-endian
//   bytes 6-9    number of blocks, big-endian
//   byte 10      (not read)
//   bytes 11-13  key-style bytes 1, 2, 3
//   bytes 14-15  (not read)
void parse_entry(const unsigned char* p, IndexEntry* entry) {
  entry->type = p[0];
  entry->start_block = codec::read_be32(p + 2);
  entry->block_count = codec::read_be32(p + 6);
  entry->style[0] = p[11];
  entry->style[1] = p[12];
  entry->style[2] = p[13];
}

bool all_zero(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

void free_groups(MultiIndexGroup* group) {
  while (group) {
    MultiIndexGroup* next = group->next;
    delete group;
    group = next;
  }
}

long group_total(Searcher& searcher) {
  long n = 0;
  for (const MultiIndexTable* t = searcher.index_table.tables; t; t = t->next) {
    for (const MultiIndexGroup* g = t->groups; g; g = g->next) ++n;
  }
  return n;
}

// Reads the group records and entries of one table from the stream, putting
// each group in front of the table's list and its entries from *position on.
int read_groups(Searcher& searcher, MultiIndexTable* table, int groups, int* position) {
  for (int g = 0; g < groups; ++g) {
    unsigned char record[kGroupRecordSize];
    if (stream_read(searcher.book, record, kGroupRecordSize) != kGroupRecordSize) return -1;
    const int n = record[0];
    if (*position + n >= kMaxIndexEntries) return -1;
    MultiIndexGroup* group = new (std::nothrow) MultiIndexGroup;
    if (!group) return -1;
    jis_to_sjis_string(group->name, record + 2, kGroupNameLimit);
    group->first_entry = static_cast<int16_t>(*position);
    group->end_entry = static_cast<int16_t>(*position + n);
    for (int i = 0; i < n; ++i) {
      unsigned char bytes[kEntrySize];
      if (stream_read(searcher.book, bytes, kEntrySize) != kEntrySize) {
        delete group;
        return -1;
      }
      parse_entry(bytes, &searcher.index_table.entries[(*position)++]);
    }
    group->next = table->groups;
    table->groups = group;
  }
  return 0;
}

int slot_of(uint8_t code) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (slot_codes[i] == code) return i;
  }
  return -1;
}

}  // namespace

// Index table, block 1 of the current file:
//   bytes 0-1        number of entries, signed 16-bit big-endian
//   bytes 2-15       (not read)
//   bytes 16+16k..   entry k, k from 0, at most 127 entries
// The load stops at the count, at 127 entries, or at an entry of sixteen
// zero bytes. The multi-index tables that the book's entries of type FFh
// head are then loaded in table order; one that fails is left out.
int load_index_table(Searcher& searcher) {
  if (read_block(searcher.book, 1) != 0) return -1;

  const int16_t count =
      static_cast<int16_t>(codec::read_be16(searcher.book.disc_directory.block_buffer));
  int k = 0;
  while (k < count && k < kMaxIndexEntries) {
    const unsigned char* p =
        searcher.book.disc_directory.block_buffer + kTableHeaderSize + kEntrySize * k;
    if (all_zero(p, kEntrySize)) break;
    parse_entry(p, &searcher.index_table.entries[k]);
    ++k;
  }
  searcher.index_table.book_entries = static_cast<int16_t>(k);
  forget_known_tails(searcher.index_search);
  searcher.index_table.next_free_entry = static_cast<int16_t>(k);
  free_multi_index_tables(searcher);
  select_index_range(searcher, 0, searcher.index_table.book_entries);

  // The entries are copies, so the block stream may reuse block_buffer now.
  for (int p = 0; p < searcher.index_table.book_entries; ++p) {
    if (searcher.index_table.entries[p].type != kTypeMultiIndex) continue;
    const IndexEntry head = searcher.index_table.entries[p];
    load_multi_index_table(searcher, &head);
  }
  return 0;
}

// Empties the slots, then puts each entry of the range in the slot of its
// type; the last entry of a type wins.
void select_index_range(Searcher& searcher, int16_t first, int16_t end) {
  for (IndexEntry*& slot : searcher.index_table.slots) slot = nullptr;
  searcher.index_table.range_first = first;
  searcher.index_table.range_end = end;
  for (int p = first < 0 ? 0 : first; p < end && p < kMaxIndexEntries; ++p) {
    int slot = slot_of(searcher.index_table.entries[p].type);
    if (slot >= 0) searcher.index_table.slots[slot] = &searcher.index_table.entries[p];
  }
}

// The entry in the slot of that type code, or nullptr.
IndexEntry* slot_entry(Searcher& searcher, uint8_t code) {
  int slot = slot_of(code);
  return slot < 0 ? nullptr : searcher.index_table.slots[slot];
}

// The name of an entry's type; a code without a name gets "%02x %s" with its
// category, in the index table's buffer, which the next call overwrites.
const char* index_type_name(Searcher& searcher, const IndexEntry* entry) {
  const SjisTexts& t = sjis_texts();
  for (int i = 0; i < kTypeNameCount; ++i) {
    if (kTypeNames[i].code == entry->type) return t.type_names[i].c_str();
  }
  std::snprintf(searcher.index_table.type_name, sizeof searcher.index_table.type_name, "%02x %s",
                entry->type, t.categories[entry->type >> 4].c_str());
  return searcher.index_table.type_name;
}

// Multi-index table, a byte stream from (start block, 0):
//   header, 16 bytes    bytes 0-1: number of groups, big-endian; 2-15 not read
//   per group:
//     record, 32 bytes  byte 0: number of entries n; byte 1 not read;
//                       bytes 2-31: name, JIS X 0208, at most 15 characters
//     n entries         16 bytes each, laid out as in the index table
// The groups' entries take the next free positions of the entry array. On
// any failure nothing is kept and nothing is printed.
int load_multi_index_table(Searcher& searcher, const IndexEntry* entry) {
  if (open_block_stream(searcher.book, entry->start_block, 0) != 0) return -1;
  unsigned char header[kTableHeaderSize];
  if (stream_read(searcher.book, header, kTableHeaderSize) != kTableHeaderSize) return -1;
  const int groups = codec::read_be16(header);
  if (group_total(searcher) + groups > kMaxGroups) return -1;

  MultiIndexTable* table = new (std::nothrow) MultiIndexTable;
  if (!table) return -1;
  int position = searcher.index_table.next_free_entry;
  if (read_groups(searcher, table, groups, &position) != 0) {
    free_groups(table->groups);
    delete table;
    return -1;
  }
  table->next = searcher.index_table.tables;
  searcher.index_table.tables = table;
  searcher.index_table.next_free_entry = static_cast<int16_t>(position);
  return 0;
}

// Releases every multi-index table and group.
void free_multi_index_tables(Searcher& searcher) {
  MultiIndexTable* table = searcher.index_table.tables;
  while (table) {
    MultiIndexTable* next = table->next;
    free_groups(table->groups);
    delete table;
    table = next;
  }
  searcher.index_table.tables = nullptr;
}

// The n-th group (from 1), walking the tables from the most recently loaded
// and each table's groups from the last on disc.
MultiIndexGroup* multi_index_group(Searcher& searcher, int16_t n) {
  if (n < 1) return nullptr;
  int k = 0;
  for (MultiIndexTable* t = searcher.index_table.tables; t; t = t->next) {
    for (MultiIndexGroup* g = t->groups; g; g = g->next) {
      if (++k == n) return g;
    }
  }
  return nullptr;
}

// 0 selects the whole book table, n >= 1 the n-th group; the selection is
// announced under serach_index. -1, changing nothing, when there is no group n.
int select_multi_index(Searcher& searcher, int16_t n) {
  if (n == 0) {
    if (searcher.options.serach_index) platform::out_write(sjis_texts().standard_banner);
    select_index_range(searcher, 0, searcher.index_table.book_entries);
    return 0;
  }
  MultiIndexGroup* group = multi_index_group(searcher, n);
  if (!group) return -1;
  if (searcher.options.serach_index)
    platform::out_printf(sjis_texts().group_banner.c_str(), n, group->name);
  select_index_range(searcher, group->first_entry, group->end_entry);
  return 0;
}

// Prints which kinds of search the current slot map offers.
void list_search_kinds(Searcher& searcher) {
  const SjisTexts& t = sjis_texts();
  for (int line = 0; line < 3; ++line) {
    const char* words[3];
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      bool filled = slot_entry(searcher, kKindLines[line].codes[i]) != nullptr;
      words[i] = filled ? t.kind_words[i].c_str() : "";
      any = any || filled;
    }
    if (any) platform::out_printf(t.kind_formats[line].c_str(), words[0], words[1], words[2]);
  }
  const char* singles[5];
  bool any = false;
  for (int i = 0; i < 5; ++i) {
    bool filled = slot_entry(searcher, kSingleKindCodes[i]) != nullptr;
    singles[i] = filled ? t.single_kinds[i].c_str() : "";
    any = any || filled;
  }
  if (any)
    platform::out_printf("%s%s%s%s%s", singles[0], singles[1], singles[2], singles[3], singles[4]);
}

// Prints the type name of every entry of the book's table, then each group's
// name and its entries, groups in the order they were loaded.
void list_all_indexes(Searcher& searcher) {
  for (int p = 0; p < searcher.index_table.book_entries; ++p) {
    platform::out_printf("\t%s\n", index_type_name(searcher, &searcher.index_table.entries[p]));
  }
  // The lists run newest first; gather them and walk them backwards.
  std::vector<const MultiIndexGroup*> groups;
  for (const MultiIndexTable* t = searcher.index_table.tables; t; t = t->next) {
    for (const MultiIndexGroup* g = t->groups; g; g = g->next) groups.push_back(g);
  }
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    const MultiIndexGroup* g = *it;
    platform::out_printf("%s\n", g->name);
    for (int p = g->first_entry; p < g->end_entry && p < kMaxIndexEntries; ++p) {
      platform::out_printf("\t%s\n", index_type_name(searcher, &searcher.index_table.entries[p]));
    }
  }
}

}  // namespace dic
