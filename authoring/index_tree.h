// Search index trees of a book: leaf pages in every page form, upper levels
// built bottom-up, and the keys as the index's style bytes fold them.
//
// A tree is a run of 2048-byte pages in consecutive blocks, its top level
// first, then each level below it, the leaves last, every level's pages in
// key order; the tree's start block is its top level's only page (or the
// single leaf page of a small tree). Numbers are big-endian.
//
// Page header: flags (1), key length L (1), number of entries (2), then the
// entries packed from offset 4, the rest of the block zero. Flags: 80h leaf
// page; 10h leaf entries carry a kind byte (grouped and word-grouped forms);
// 40h first page of its level; 20h last page of its level.
//
// Upper pages: L is the longest key of the page's entries; each entry is
// the last key of its child page (the last plain or group-header key of a
// leaf page), padded with 00h to L, then the child's block (4).
//
// Leaf entries by form (position: block (4), offset (2); a 12-byte tail is
// the position and a second one):
//   fixed         L = the key length given (or the longest key): key padded
//                 with 00h to L, position
//   variable      k (1), key (k), tail
//   grouped       00h k key tail          plain entry
//                 80h k 00h 00h key       group header (folded key)
//                 C0h k key tail          member (its own written form)
//   word-grouped  00h k key tail(12)      plain entry
//                 80h k 00h*4 key pos     group header, with a second position
//                 C0h position            member
// Tails: 12 bytes for variable pages of types 71h 72h 91h 92h A0h and
// grouped pages of types 70h 90h, 6 bytes otherwise (a tree may ask for
// either). Grouped and word-grouped trees may split a group that does not fit
// its block with the continuation pseudo-entry 00h 00h: the page then goes on
// at offset 4 of the next block, its entry count counting the entries of
// every block it spans (a continued block's first four bytes hold the flags
// 80h and 10h, L = 0 and that block's own count; they are not read). Without
// continuation, a group goes on under the next page's header.
#ifndef DIC_AUTHORING_INDEX_TREE_H_
#define DIC_AUTHORING_INDEX_TREE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace authoring {

struct Position {
  uint32_t block = 0;
  uint16_t offset = 0;
};
inline bool operator==(const Position& a, const Position& b) {
  return a.block == b.block && a.offset == b.offset;
}
inline bool operator<(const Position& a, const Position& b) {
  return a.block != b.block ? a.block < b.block : a.offset < b.offset;
}

enum class PageForm { fixed, variable, grouped, word_grouped };

// One key of a leaf page, as it is stored (already folded and, for suffix
// indexes, reversed: see index_key()).
struct IndexKey {
  std::vector<uint8_t> key;
  std::string label;  // the target entry; when empty, position
  Position position;
  std::optional<Position> second;  // of a 12-byte tail; default: the first
};

// A group of a grouped or word-grouped page.
struct IndexGroup {
  std::vector<uint8_t> key;               // the header key, folded
  std::optional<Position> header_second;  // word-grouped header; default: the first member's
  std::vector<IndexKey> members;          // grouped: own written form and target;
                                          // word-grouped: target only (key unused)
};

// One item of a leaf level: a plain key or a group.
using IndexItem = std::variant<IndexKey, IndexGroup>;

struct IndexTree {
  uint8_t type = 0;
  uint8_t style[3] = {0, 0, 0};
  PageForm form = PageForm::variable;
  unsigned key_length = 0;    // fixed form: L (0: the longest key)
  unsigned tail_length = 0;   // 0: by form and type; else 6 or 12
  bool continuation = false;  // grouped forms: split groups with 00h 00h
  // In index order: ascending by key bytes (a key before its extensions),
  // as sort_index_items() puts them. The writer keeps the order given.
  std::vector<IndexItem> items;
};

// The tail length that the page form and index type give.
unsigned default_tail_length(uint8_t type, PageForm form);

// Sorts items by key (a group by its header key), stably; keys alike keep
// their order. Grouped members are sorted by their keys and positions.
void sort_index_items(std::vector<IndexItem>& items);

// The reversal and folding that an index asks of its keys.
bool is_suffix_index(uint8_t type);  // 70h 71h 72h: keys are stored reversed
// Reverses a JIS string character by character.
std::vector<uint8_t> reverse_jis(const std::vector<uint8_t>& jis);
// Folds a JIS string under the key-style bytes: full-width lower-case letters
// to upper case, katakana to hiragana, the marks ’ － ・ dropped, small kana to
// full size, voiced and semi-voiced kana to plain ones, and the long-vowel
// mark ー to the vowel of the kana before it (or dropped), each when its field
// is 0; at most 160 bytes.
std::vector<uint8_t> fold_jis(const std::vector<uint8_t>& jis, const uint8_t style[3]);
// A key as an index of that type and style stores it: reversed for a
// suffix index, then folded.
std::vector<uint8_t> index_key(const std::vector<uint8_t>& jis, uint8_t type,
                               const uint8_t style[3]);
// The member key of a grouped index: the written form, reversed for a
// suffix index, not folded; at most 160 bytes.
std::vector<uint8_t> member_key(const std::vector<uint8_t>& jis, uint8_t type);

// Packs leaf entries, given in index order, into pages, then builds the
// upper levels. Misuse (an entry the form does not have, an empty key, a key
// longer than 255 bytes or than L) throws BookError.
class IndexTreeWriter {
 public:
  IndexTreeWriter(uint8_t type, PageForm form, unsigned key_length, unsigned tail_length,
                  bool continuation);

  void add_plain(const uint8_t* key, size_t length, Position first, Position second);
  void add_plain(const std::vector<uint8_t>& key, Position first, Position second) {
    add_plain(key.data(), key.size(), first, second);
  }
  // Grouped forms only. A word-grouped header carries a second position.
  void add_header(const std::vector<uint8_t>& key, Position second = Position{});
  // Grouped: the member's written form; word-grouped: no key.
  void add_member(const std::vector<uint8_t>& key, Position first, Position second);

  // Leaf pages, once complete, go to this file (a temporary one, opened for
  // writing and reading) instead of staying in memory.
  void spill_to(std::FILE* file) { spill_ = file; }

  // Lays the tree out to start at block first_block: the upper pages, top
  // level first; the leaf pages follow them. Call once.
  std::vector<uint8_t> finish(uint32_t first_block);
  // Gives the leaf pages to out, in order (after finish()).
  void write_leaves(const std::function<void(const uint8_t*, size_t)>& out) const;
  // The number of blocks of the whole tree (after finish()).
  uint32_t block_count() const { return block_count_; }
  size_t leaf_entries() const { return entries_; }

 private:
  struct Page {
    size_t block = 0;  // first block, counted from the first leaf block
    std::vector<uint8_t> last_key;
  };
  void put_entry(const std::vector<uint8_t>& bytes, const uint8_t* key, size_t key_length,
                 bool member);
  void open_page();
  void close_page(bool last = false);
  void check_key(size_t length) const;

  PageForm form_;
  unsigned key_length_, tail_length_;
  bool continuation_;
  std::vector<uint8_t> leaves_;  // from byte flushed_ of the leaf level on
  std::FILE* spill_ = nullptr;
  size_t flushed_ = 0;
  std::vector<Page> pages_;
  bool open_ = false;
  size_t page_start_ = 0, block_start_ = 0, at_ = 0;
  uint32_t count_ = 0, block_count_entries_ = 0;
  bool in_group_ = false;
  std::vector<uint8_t> last_key_, group_key_;
  size_t entries_ = 0;
  uint32_t block_count_ = 0;
  bool finished_ = false;
};

}  // namespace authoring

#endif  // DIC_AUTHORING_INDEX_TREE_H_
