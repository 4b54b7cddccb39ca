// The index tree walk and the hit lists.
//
// Pages are parsed in place in block_buffer. Every count, length and offset
// read from a page is checked against the 2048-byte block before use: an
// entry that would end past the block is a malformed page, which ends the
// descent or the walk as a failure. The pages one keyword reads are capped,
// so a child pointer back up the tree or a level without its last-page flag
// cannot loop or run on through the file.
#include "search/index_search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "book/char_codes.h"
#include "book/disc_directory.h"
#include "codec/byte_order.h"
#include "codec/romaji.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/write_failure.h"
#include "search/entry_classes.h"
#include "search/inflection.h"
#include "search/key_prep.h"
#include "search/searcher.h"
#include "search/suggestions.h"

namespace dic {

namespace {

// Index pages. A page is one 2048-byte block; numbers are big-endian.
//
// Page header, 4 bytes:
//   byte 0       flags: 80h leaf page; 40h first page of its level (not
//                read); 20h last page of its level; 10h (leaf pages) each
//                entry begins with a kind byte; other bits not read
//   byte 1       key length L of the page's entries; in a leaf page 0 means
//                that each entry carries its own length; an inner page with
//                L = 0 is malformed
//   bytes 2-3    number of entries
//   bytes 4-     the entries, packed one after the other
// The pages of one level lie in consecutive blocks in key order.
//
// Inner entry (flag 80h clear), L + 4 bytes:
//   bytes 0 to L-1      key, padded with zeros
//   bytes L to L+3      block of the page below
//
// Position, 6 bytes: bytes 0-3 block, bytes 4-5 offset within that block. A
// tail is one position (6 bytes) or two (12 bytes), of which only the first
// is read; its length goes by page form and index type (variable_tail(),
// grouped_tail()).
//
// Leaf entries, by page form (offsets from the start of the entry; k is the
// entry's own key length):
//   fixed (L != 0), L + 6 bytes:
//     bytes 0 to L-1    key, padded with zeros
//     bytes L to L+5    position
//   variable (L = 0, flag 10h clear):
//     byte 0            k
//     bytes 1 to k      key
//     bytes k+1 on      tail (6 or 12)
//   grouped (L = 0, flag 10h set, index types but 80h and 81h), by the kind
//   in byte 0:
//     00h plain entry   byte 1 k (not 0), bytes 2 to k+1 key, bytes k+2 on
//                       tail (6 or 12)
//     00h continuation  byte 1 0
//     80h group header  byte 1 k, bytes 2-3 not read, bytes 4 to k+3 key
//                       (folded)
//     C0h group member  byte 1 k, bytes 2 to k+1 key (as written), bytes
//                       k+2 on tail (6 or 12)
//   word-grouped (L = 0, flag 10h set, index types 80h and 81h), by the kind
//   in byte 0:
//     00h plain entry   byte 1 k (not 0), bytes 2 to k+1 key, bytes k+2 to
//                       k+13 tail (12)
//     00h continuation  byte 1 0
//     80h group header  byte 1 k, bytes 2-5 not read, bytes 6 to k+5 key,
//                       bytes k+6 to k+11 a second position (not read)
//     C0h group member  bytes 1-6 position; no key
//   Any other kind byte makes the page malformed.
//
// The continuation is a pseudo-entry of two bytes that the entry count does
// not include: the entries go on at offset 4 of the next block, whose first
// four bytes are not read, so the flags and the count left stay those of the
// page where the entries began.

constexpr int kBlockSize = 2048;
constexpr int kPageHeader = 4;
constexpr int kPositionSize = 6;

// Page flags.
constexpr uint8_t kLeafPage = 0x80;
constexpr uint8_t kLastOfLevel = 0x20;
constexpr uint8_t kKindBytes = 0x10;

// Kind bytes of grouped entries.
constexpr uint8_t kPlainEntry = 0x00;
constexpr uint8_t kGroupHeader = 0x80;
constexpr uint8_t kGroupMember = 0xC0;

Hit position_at(const unsigned char* p) {
  return Hit{codec::read_be32(p), codec::read_be16(p + 4)};
}

// Reads the next block of the walk into block_buffer and steps the next block
// number; -1 when the read fails or the keyword has read its share of pages.
int read_next_page(Searcher& searcher) {
  IndexSearchState& s = searcher.index_search;
  if (s.pages_read >= s.page_cap) return -1;
  ++s.pages_read;
  const uint32_t block = s.next_block++;
  if (block == 0) return -1;
  return read_block(searcher.book, block);
}

// Tail length of variable leaf pages, and of grouped ones, by index type.
int variable_tail(uint8_t type) {
  return (type == kTypeNotationSuffix || type == kTypeAlphabetSuffix ||
          type == kTypeNotationPrefix || type == kTypeAlphabetPrefix || type == kTypeNumber)
             ? 12
             : 6;
}
int grouped_tail(uint8_t type) {
  return (type == kTypeKanaSuffix || type == kTypeKanaPrefix) ? 12 : 6;
}

// True when the variable page in block_buffer reads as a sound leaf page
// under the given tail length: every entry ends within the block, no key is
// empty, and the keys ascend in byte order.
bool variable_page_reads(Searcher& searcher, int entries, int tail) {
  int at = kPageHeader;
  const unsigned char* previous = nullptr;
  int previous_length = 0;
  for (int e = 0; e < entries; ++e) {
    if (at + 1 > kBlockSize) return false;
    const int k = searcher.book.disc_directory.block_buffer[at];
    if (k == 0 || at + 1 + k + tail > kBlockSize) return false;
    const unsigned char* key = searcher.book.disc_directory.block_buffer + at + 1;
    if (previous) {
      const int n = std::min(k, previous_length);
      const int order = std::memcmp(previous, key, n);
      if (order > 0 || (order == 0 && previous_length > k)) return false;
    }
    previous = key;
    previous_length = k;
    at += 1 + k + tail;
  }
  return true;
}

// The tail length of the variable page in block_buffer. Some writers give the
// word index (type 80h) 12-byte tails where the type's own length is 6, so
// the length is read from the page: a page that reads soundly under the
// type's length keeps it; otherwise the other length is taken when the page
// reads soundly under that. Under a 6-byte tail misread from a 12-byte one,
// the second key length is the high byte of the second position's block, 0
// in any book under 2^24 blocks. The reverse, a page of 6-byte tails in a type
// of 12, is told where its misreading runs past the block, meets a zero byte
// for a key length or puts keys out of order. One writer writes every page of
// an index alike, so the first page that reads soundly under one length only
// tells the length of the whole index; a page that reads under both (a single
// entry) or neither tells nothing. Every entry is still checked against the
// block as it is walked, whatever the length.
int choose_variable_tail(Searcher& searcher, uint8_t type, int entries) {
  IndexSearchState& s = searcher.index_search;
  const int16_t source = searcher.book.sector_reader.current_source;
  const uint32_t first = searcher.book.disc_directory.current_first_sector;
  const uint32_t start = s.chosen.start_block;
  for (const IndexSearchState::KnownTail& known : s.known_tails) {
    if (known.source_id == source && known.first_sector == first && known.start_block == start &&
        known.type == type && known.tail != 0)
      return known.tail;
  }
  const int table = variable_tail(type);
  const int other = table == 6 ? 12 : 6;
  const bool under_table = variable_page_reads(searcher, entries, table);
  const bool under_other = variable_page_reads(searcher, entries, other);
  const int tail = under_table || !under_other ? table : other;
  if (under_table != under_other && source >= 0) {
    IndexSearchState::KnownTail& known = s.known_tails[s.next_known_tail];
    s.next_known_tail = static_cast<uint8_t>((s.next_known_tail + 1) % std::size(s.known_tails));
    known.source_id = source;
    known.first_sector = first;
    known.start_block = start;
    known.type = type;
    known.tail = static_cast<uint8_t>(tail);
  }
  return tail;
}

// Ends the walk as failed: every later call returns -1.
int walk_fails(Searcher& searcher) {
  searcher.index_search.state = WalkState::failed;
  searcher.index_search.walk_broken = true;
  return -1;
}

// The end of the index: the walk is over, as after a failure, but sound.
int walk_ends(Searcher& searcher) {
  searcher.index_search.state = WalkState::failed;
  return -1;
}

// Keeps the key of the entry the walk is at (at most a key buffer's worth).
void keep_key(Searcher& searcher, const unsigned char* key, int length) {
  IndexSearchState& s = searcher.index_search;
  const int n = std::clamp(length, 0, kKeyBufferSize - 2);
  std::memcpy(s.current_key, key, static_cast<size_t>(n));
  s.current_key_length = static_cast<uint8_t>(n);
}

// Sets the current hit from the position at p and returns 0 for a match, 1
// for an entry past the key.
int yield(Searcher& searcher, const unsigned char* p, int r) {
  searcher.index_search.current_hit = position_at(p);
  return r == 0 ? 0 : 1;
}

// Leaf entry with a key length byte at offset `at`: true when the key and a
// tail of the given length lie within the block.
bool keyed_entry_fits(Searcher& searcher, int at, int tail) {
  return at + 1 <= kBlockSize &&
         at + 1 + searcher.book.disc_directory.block_buffer[at] + tail <= kBlockSize;
}

// The continuation pseudo-entry: the entries go on at offset 4 of the next
// block, under the header of the page where they began.
int continue_on_next_block(Searcher& searcher) {
  if (read_next_page(searcher) != 0) return -1;
  searcher.index_search.next_entry = kPageHeader;
  return 0;
}

// One step over the entries of a grouped or word-grouped page. Returns 0 or 1
// when an entry yields a hit, -1 on a failure, 2 to go on.
int grouped_step(Searcher& searcher, bool word) {
  IndexSearchState& s = searcher.index_search;
  const unsigned char* folded = searcher.key_prep.folded_key;
  const int at = s.next_entry;
  if (at + 2 > kBlockSize) return -1;
  const uint8_t kind = searcher.book.disc_directory.block_buffer[at];
  if (kind == kPlainEntry) {
    const int k = searcher.book.disc_directory.block_buffer[at + 1];
    if (k == 0) {
      // Not an entry: the count stays.
      return continue_on_next_block(searcher) == 0 ? 2 : -1;
    }
    const int tail = word ? 12 : s.tail_length;
    if (!keyed_entry_fits(searcher, at + 1, tail)) return -1;
    --s.entries_left;
    s.next_entry = static_cast<uint16_t>(at + 2 + k + tail);
    const int r =
        compare_key(searcher, folded, searcher.book.disc_directory.block_buffer + at + 2, k);
    if (r > 0) {
      s.group_state = 1;
      return 2;
    }
    keep_key(searcher, searcher.book.disc_directory.block_buffer + at + 2, k);
    return yield(searcher, searcher.book.disc_directory.block_buffer + at + 2 + k, r);
  }
  if (kind == kGroupHeader) {
    const int k = searcher.book.disc_directory.block_buffer[at + 1];
    const int skipped = word ? 4 : 2;
    const int end = at + 2 + skipped + k + (word ? kPositionSize : 0);
    if (end > kBlockSize) return -1;
    --s.entries_left;
    s.next_entry = static_cast<uint16_t>(end);
    const int r = compare_key(searcher, folded,
                              searcher.book.disc_directory.block_buffer + at + 2 + skipped, k);
    s.group_state = r < 0 ? -1 : (r > 0 ? 1 : 0);
    // A word group's members have no key of their own.
    keep_key(searcher, searcher.book.disc_directory.block_buffer + at + 2 + skipped, k);
    return 2;
  }
  if (kind == kGroupMember) {
    if (word) {
      if (at + 1 + kPositionSize > kBlockSize) return -1;
      --s.entries_left;
      s.next_entry = static_cast<uint16_t>(at + 1 + kPositionSize);
      if (s.group_state > 0) return 2;
      return yield(searcher, searcher.book.disc_directory.block_buffer + at + 1, s.group_state);
    }
    const int k = searcher.book.disc_directory.block_buffer[at + 1];
    if (!keyed_entry_fits(searcher, at + 1, s.tail_length)) return -1;
    --s.entries_left;
    s.next_entry = static_cast<uint16_t>(at + 2 + k + s.tail_length);
    if (s.group_state > 0) return 2;
    const int m = compare_key(searcher, searcher.key_prep.unfolded_key,
                              searcher.book.disc_directory.block_buffer + at + 2, k);
    if (s.group_state < 0 ? m <= 0 : m == 0) {
      keep_key(searcher, searcher.book.disc_directory.block_buffer + at + 2, k);
      return yield(searcher, searcher.book.disc_directory.block_buffer + at + 2 + k, m);
    }
    return 2;
  }
  return -1;
}

}  // namespace

int compare_key(Searcher& searcher, const unsigned char* key, const unsigned char* index_key,
                int length) {
  for (int i = 0;; ++i) {
    if (i == length) return key[i] == 0 ? 0 : 1;
    if (key[i] == 0) {
      if (searcher.key_prep.match_mode == MatchMode::prefix) return 0;
      // Exact: a key that ends early matches an index key padded with zeros.
      for (int j = i; j < length; ++j)
        if (index_key[j] != 0) return -1;
      return 0;
    }
    if (key[i] != index_key[i]) return static_cast<int>(key[i]) - static_cast<int>(index_key[i]);
  }
}

int find_leaf(Searcher& searcher, const unsigned char* keyword) {
  IndexSearchState& s = searcher.index_search;
  s.state = WalkState::failed;
  const IndexEntry* entry = prepare_key(searcher, keyword);
  s.has_chosen = entry != nullptr;
  if (!entry) return -1;
  s.chosen = *entry;
  return descend(searcher);
}

int descend(Searcher& searcher) {
  IndexSearchState& s = searcher.index_search;
  s.state = WalkState::failed;
  s.walk_broken = false;
  if (!s.has_chosen) return -1;
  const IndexEntry* entry = &s.chosen;
  // An empty key in exact mode (a keyword of only markers or marks) names no
  // entry.
  if (searcher.key_prep.folded_key[0] == 0 && searcher.key_prep.match_mode == MatchMode::exact)
    return -1;
  s.next_block = entry->start_block;
  s.pages_read = 0;
  s.page_cap = entry->block_count > 0 ? entry->block_count : kDefaultPageCap;
  for (;;) {
    if (read_next_page(searcher) != 0) return -1;
    const uint8_t flags = searcher.book.disc_directory.block_buffer[0];
    if (flags & kLeafPage) {
      s.group_state = 1;
      s.state = WalkState::page_start;
      return 0;
    }
    const int length = searcher.book.disc_directory.block_buffer[1];
    const int entries = codec::read_be16(searcher.book.disc_directory.block_buffer + 2);
    if (length == 0) return -1;
    bool descended = false;
    for (int e = 0; e < entries; ++e) {
      const int at = kPageHeader + e * (length + 4);
      if (at + length + 4 > kBlockSize) return -1;
      if (compare_key(searcher, searcher.key_prep.folded_key,
                      searcher.book.disc_directory.block_buffer + at, length) <= 0) {
        s.next_block = codec::read_be32(searcher.book.disc_directory.block_buffer + at + length);
        descended = true;
        break;
      }
    }
    if (!descended && (flags & kLastOfLevel)) return -1;
  }
}

void forget_known_tails(IndexSearchState& state) {
  for (IndexSearchState::KnownTail& known : state.known_tails) known = {};
  state.next_known_tail = 0;
}

int next_hit(Searcher& searcher) {
  IndexSearchState& s = searcher.index_search;
  const unsigned char* folded = searcher.key_prep.folded_key;
  for (;;) {
    switch (s.state) {
      case WalkState::failed:
        return -1;
      case WalkState::next_page:
        if (s.page_flags & kLastOfLevel) return walk_ends(searcher);
        if (read_next_page(searcher) != 0) return walk_fails(searcher);
        s.state = WalkState::page_start;
        break;
      case WalkState::page_start: {
        s.page_flags = searcher.book.disc_directory.block_buffer[0];
        if (!(s.page_flags & kLeafPage)) return walk_fails(searcher);
        s.key_length = searcher.book.disc_directory.block_buffer[1];
        s.entries_left = codec::read_be16(searcher.book.disc_directory.block_buffer + 2);
        s.next_entry = kPageHeader;
        const uint8_t type = s.chosen.type;
        if (s.key_length != 0) {
          s.state = WalkState::fixed;
        } else if (!(s.page_flags & kKindBytes)) {
          s.tail_length =
              static_cast<uint8_t>(choose_variable_tail(searcher, type, s.entries_left));
          s.state = WalkState::variable;
        } else if (type == kTypeWord || type == kTypeCross) {
          s.state = WalkState::word_grouped;
        } else {
          s.tail_length = static_cast<uint8_t>(grouped_tail(type));
          s.state = WalkState::grouped;
        }
        break;
      }
      case WalkState::fixed:
        while (s.entries_left > 0) {
          const int at = s.next_entry;
          const int length = s.key_length;
          if (at + length + kPositionSize > kBlockSize) return walk_fails(searcher);
          --s.entries_left;
          s.next_entry = static_cast<uint16_t>(at + length + kPositionSize);
          const int r =
              compare_key(searcher, folded, searcher.book.disc_directory.block_buffer + at, length);
          if (r <= 0) {
            keep_key(searcher, searcher.book.disc_directory.block_buffer + at, length);
            return yield(searcher, searcher.book.disc_directory.block_buffer + at + length, r);
          }
        }
        s.state = WalkState::next_page;
        break;
      case WalkState::variable:
        while (s.entries_left > 0) {
          const int at = s.next_entry;
          if (!keyed_entry_fits(searcher, at, s.tail_length)) return walk_fails(searcher);
          const int k = searcher.book.disc_directory.block_buffer[at];
          --s.entries_left;
          s.next_entry = static_cast<uint16_t>(at + 1 + k + s.tail_length);
          const int r =
              compare_key(searcher, folded, searcher.book.disc_directory.block_buffer + at + 1, k);
          if (r <= 0) {
            keep_key(searcher, searcher.book.disc_directory.block_buffer + at + 1, k);
            return yield(searcher, searcher.book.disc_directory.block_buffer + at + 1 + k, r);
          }
        }
        s.state = WalkState::next_page;
        break;
      case WalkState::grouped:
      case WalkState::word_grouped: {
        const bool word = s.state == WalkState::word_grouped;
        while (s.entries_left > 0) {
          const int r = grouped_step(searcher, word);
          if (r < 0) return walk_fails(searcher);
          if (r < 2) return r;
        }
        s.state = WalkState::next_page;
        break;
      }
    }
  }
}

namespace {

// Collects hits of the walk from hit_list[*count] on, skipping a hit equal to
// the one before it, and in a prefix or suffix search any hit listed already
// (an entry found under several keys that begin alike, as a book lists a
// compound under its first characters); returns the last next_hit result.
int collect(Searcher& searcher, int* count, Hit* previous, bool* have_previous) {
  int r = -1;
  const bool partial = searcher.key_prep.match_mode == MatchMode::prefix;
  Hit* const list = searcher.index_search.hit_list;
  while (*count < kMaxHits) {
    r = next_hit(searcher);
    if (r != 0) break;
    const Hit& h = searcher.index_search.current_hit;
    if (*have_previous && h == *previous) continue;
    if (partial && std::find(list, list + *count, h) != list + *count) continue;
    searcher.index_search.hit_list[(*count)++] = h;
    *previous = h;
    *have_previous = true;
  }
  return r;
}

}  // namespace

namespace {

// The codes of the word after the part it shares with its dictionary form
// (待った and 待つ: 2).
int ending_length(const unsigned char* word, const unsigned char* form) {
  int shared = 0;
  while (shared + 1 < kKeyBufferSize && jis_at(word, shared) != 0 &&
         jis_at(word, shared) == jis_at(form, shared))
    shared += 2;
  int length = shared;
  while (length + 1 < kKeyBufferSize && jis_at(word, length) != 0) length += 2;
  return (length - shared) / 2;
}

int search_keyword_as_typed(Searcher& searcher, const unsigned char* keyword) {
  IndexSearchState& s = searcher.index_search;
  s.ambiguous = false;
  s.dictionary_form[0] = s.dictionary_form[1] = 0;
  s.section_count = 0;
  if (find_leaf(searcher, keyword) != 0) return 0;
  int count = 0;
  Hit previous;
  bool have_previous = false;
  int last = collect(searcher, &count, &previous, &have_previous);
  // A walk that met a malformed page or a read failure is not tried again in
  // other forms.
  const bool retry = !s.walk_broken;
  // What the keyword itself left: the ambiguous nearest entry and the index
  // reported are its own when no retry finds anything.
  const int own_last = last;
  const Hit own_hit = s.current_hit;
  const IndexEntry own_index = s.chosen;
  const MatchMode own_mode = searcher.key_prep.match_mode;
  unsigned char word[kKeyBufferSize];
  std::memcpy(word, searcher.key_prep.unfolded_key, sizeof word);
  if (retry) {
    // Latin letters as a book may have written them in its keys, in the same
    // index: the forms in one case beside the keyword's own hits (ｉ finds Ｉ
    // too where the style folds case), the mixed ones while nothing is found.
    LetterForms letters;
    letter_forms(word, &s.chosen, &letters);
    for (int i = 0; i < letters.count && (i < letters.uniform || count == 0); ++i) {
      std::memcpy(searcher.key_prep.unfolded_key, letters.form[i], kKeyBufferSize);
      fold_key(searcher.key_prep.folded_key, letters.form[i], &s.chosen, false);
      if (descend(searcher) != 0) continue;
      const int before = count;
      last = collect(searcher, &count, &previous, &have_previous);
      // A hit that an earlier form found already is dropped.
      int kept = before;
      for (int j = before; j < count; ++j)
        if (std::find(s.hit_list, s.hit_list + before, s.hit_list[j]) == s.hit_list + before)
          s.hit_list[kept++] = s.hit_list[j];
      count = kept;
    }
  }
  // The last stem candidate walked, whose place gives the nearest entry when
  // no candidate finds anything.
  bool stem_walked = false;
  int stem_last = -1;
  Hit stem_hit;
  IndexEntry stem_index;
  if (count == 0 && retry && s.chosen.type == kTypeAlphabetExact) {
    // The stems of the key that was searched (without the number prefix,
    // the marker and the wildcards); each candidate gets the number prefix
    // back, so it searches the same index range.
    const int prefix = number_prefix_length(keyword);
    if (english_suffix(searcher, word)) {
      unsigned char candidate[kKeyBufferSize + kKeyBufferSize];
      while (const unsigned char* stem = next_stem(searcher)) {
        std::memcpy(candidate, keyword, prefix);
        std::memcpy(candidate + prefix, stem, kKeyBufferSize);
        if (find_leaf(searcher, candidate) != 0) continue;
        last = collect(searcher, &count, &previous, &have_previous);
        stem_walked = true;
        stem_last = last;
        stem_hit = s.current_hit;
        stem_index = s.chosen;
      }
    }
  }
  if (retry && own_mode == MatchMode::exact && !searcher.options.keyword_alone &&
      is_japanese_word(word)) {
    // The dictionary forms of an inflected word, after the keyword's own
    // hits where it is a word of its own too (待った, the interjection, then
    // 待つ): each form's hits of a class its ending allows (かいた: the verbs
    // かく, not the noun 核), in the order of the forms, each hit once, a
    // section each. The number prefix goes back on each form, as for the
    // stems. Beside hits of its own, a form counts only where its ending is
    // of two codes or more (した, 待った; not みず, 水, as 見る's classical
    // negative) and its entries name a class the ending allows.
    const bool found_as_typed = count > 0;
    const int prefix = number_prefix_length(keyword);
    DictionaryForms forms;
    dictionary_forms(word, &forms);
    unsigned char candidate[kKeyBufferSize + kKeyBufferSize];
    for (int i = 0; i < forms.count && count < kMaxHits && s.section_count < kMaxHitSections; ++i) {
      if (found_as_typed && ending_length(word, forms.form[i]) < 2) continue;
      std::memcpy(candidate, keyword, prefix);
      std::memcpy(candidate + prefix, forms.form[i], kKeyBufferSize);
      if (find_leaf(searcher, candidate) != 0) continue;
      const int before = count;
      Hit form_previous;
      bool form_have_previous = false;
      collect(searcher, &count, &form_previous, &form_have_previous);
      // The entries are read after the walk, which their reads would upset.
      int kept = before;
      for (int j = before; j < count; ++j) {
        const Hit h = s.hit_list[j];
        if (std::find(s.hit_list, s.hit_list + before, h) != s.hit_list + before) continue;
        const std::vector<std::string> codes = entry_class_codes(searcher, h);
        if (found_as_typed && codes.empty()) continue;
        if (!classes_allow(forms.classes[i], codes)) continue;
        s.hit_list[kept++] = h;
      }
      count = kept;
      if (count == before) continue;
      if (s.dictionary_form[0] == 0) std::memcpy(s.dictionary_form, forms.form[i], kKeyBufferSize);
      HitSection& section = s.sections[s.section_count++];
      section.start = before;
      section.source = HitSource::dictionary_form;
      std::memcpy(section.word, forms.form[i], kKeyBufferSize);
    }
  }
  if (count == 0) {
    last = stem_walked ? stem_last : own_last;
    s.current_hit = stem_walked ? stem_hit : own_hit;
    s.chosen = stem_walked ? stem_index : own_index;
    s.has_chosen = true;
  }
  if (count == 0 && last == 1) {
    s.hit_list[0] = s.current_hit;
    s.ambiguous = true;
    count = 1;
  }
  return count;
}

// The JIS hyphen ‐, which FreePWING writes in its keys as the minus sign －.
constexpr uint16_t kHyphen = 0x213E;
constexpr uint16_t kMinus = 0x215D;

}  // namespace

int search_keyword(Searcher& searcher, const unsigned char* keyword) {
  const int count = search_keyword_as_typed(searcher, keyword);
  if (count > 0 && !searcher.index_search.ambiguous) return count;
  // A keyword with a hyphen that finds nothing is tried again with minus
  // signs in its place; when that finds nothing either, the keyword's own
  // search is what the result shows.
  // The keyword is read up to its terminator only: a caller's buffer may be
  // shorter than a key buffer.
  unsigned char minus[kKeyBufferSize] = {};
  bool hyphen = false;
  for (int i = 0; i + 3 < kKeyBufferSize && jis_at(keyword, i) != 0; i += 2) {
    const bool is_hyphen = jis_at(keyword, i) == kHyphen;
    minus[i] = is_hyphen ? kMinus >> 8 : keyword[i];
    minus[i + 1] = is_hyphen ? kMinus & 0xFF : keyword[i + 1];
    hyphen = hyphen || is_hyphen;
  }
  if (!hyphen) return count;
  const int again = search_keyword_as_typed(searcher, minus);
  if (again > 0 && !searcher.index_search.ambiguous) return again;
  return search_keyword_as_typed(searcher, keyword);
}

int find_hit(Searcher& searcher, const Hit& hit, int first, int last) {
  while (first <= last) {
    const int middle = first + (last - first) / 2;
    const Hit& h = searcher.index_search.hit_list[middle];
    if (h == hit) return middle;
    if (hit_before(h, hit))
      first = middle + 1;
    else
      last = middle - 1;
  }
  return -1;
}

int intersect_keyword(Searcher& searcher, const unsigned char* keyword, int n, int* found) {
  int matched = 0;
  if (found) *found = 0;
  n = std::clamp(n, 0, kMaxHits);
  if (find_leaf(searcher, keyword) != 0) return 0;
  Hit* list = searcher.index_search.hit_list;
  std::sort(list, list + n, hit_before);
  int kept = 0;
  while (next_hit(searcher) == 0) {
    ++matched;
    const Hit h = searcher.index_search.current_hit;
    const int j = find_hit(searcher, h, kept, n - 1);
    if (j >= 0) {
      std::memmove(list + 1, list, sizeof(Hit) * j);
      list[0] = h;
      ++kept;
    }
  }
  if (found) *found = matched;
  return kept;
}

SearchResult hit_list_result(const Searcher& searcher, int n) {
  const IndexSearchState& s = searcher.index_search;
  SearchResult result;
  result.count = n;
  result.hits.assign(s.hit_list, s.hit_list + std::clamp(n, 0, kMaxHits));
  result.ambiguous = s.ambiguous;
  result.has_index = s.has_chosen;
  if (s.has_chosen) result.index = s.chosen;
  std::memcpy(result.dictionary_form, s.dictionary_form, sizeof result.dictionary_form);
  for (int i = 0; i < s.section_count && i < kMaxHitSections; ++i)
    if (s.sections[i].start < result.count) result.sections.push_back(s.sections[i]);
  return result;
}

namespace {

using Keyword = std::array<unsigned char, kKeyBufferSize>;

// Every match of a keyword in its index (no other forms), in walk order
// without repeats, and the number of matches the walk met (with repeats, as
// intersect_keyword counts them).
struct MatchList {
  std::vector<Hit> hits;
  int found = 0;
};

// The match list of the keyword, however many there are: the walk stops only
// at the end of the index, on a failure or at its page cap.
MatchList all_matches(Searcher& searcher, const unsigned char* keyword) {
  MatchList list;
  if (find_leaf(searcher, keyword) != 0) return list;
  while (next_hit(searcher) == 0) {
    const Hit h = searcher.index_search.current_hit;
    ++list.found;
    if (list.hits.empty() || list.hits.back() != h) list.hits.push_back(h);
  }
  return list;
}

// intersect_keyword with the keyword's match list walked already: the same
// hits kept in the same order, and the same count found.
int intersect_list(Searcher& searcher, const MatchList& matches, int n, int* found) {
  n = std::clamp(n, 0, kMaxHits);
  Hit* list = searcher.index_search.hit_list;
  std::sort(list, list + n, hit_before);
  int kept = 0;
  for (const Hit& h : matches.hits) {
    const int j = find_hit(searcher, h, kept, n - 1);
    if (j >= 0) {
      std::memmove(list + 1, list, sizeof(Hit) * j);
      list[0] = h;
      ++kept;
    }
  }
  *found = matches.found;
  return kept;
}

// The keywords searched one after the other: the first with search_keyword,
// each later one intersected with the hits left, through its match list where
// `lists` (beside the keywords) holds it. Returns the hits left; first_hits
// (when not null) gets the first keyword's hits in their order.
int search_in_turn(Searcher& searcher, const std::vector<Keyword>& keywords,
                   std::vector<KeywordCount>* counts, std::vector<Hit>* first_hits = nullptr,
                   const std::vector<const MatchList*>* lists = nullptr) {
  int n = search_keyword(searcher, keywords[0].data());
  if (first_hits)
    first_hits->assign(searcher.index_search.hit_list, searcher.index_search.hit_list + n);
  KeywordCount first;
  std::memcpy(first.keyword, keywords[0].data(), sizeof first.keyword);
  first.found = first.kept = n;
  counts->push_back(first);
  for (size_t k = 1; k < keywords.size() && n > 0; ++k) {
    KeywordCount later;
    std::memcpy(later.keyword, keywords[k].data(), sizeof later.keyword);
    later.before = n;
    const MatchList* walked = lists && k < lists->size() ? (*lists)[k] : nullptr;
    later.kept = walked ? intersect_list(searcher, *walked, n, &later.found)
                        : intersect_keyword(searcher, keywords[k].data(), n, &later.found);
    counts->push_back(later);
    n = later.kept;
  }
  return n;
}

// Puts the n hits of hit_list in the order they have in `order` (those it
// lacks last, as they were).
void keep_order_of(Searcher& searcher, int n, const std::vector<Hit>& order) {
  Hit* list = searcher.index_search.hit_list;
  std::vector<Hit> sorted(list, list + n);
  std::sort(sorted.begin(), sorted.end(), hit_before);
  std::vector<bool> placed(sorted.size(), false);
  int out = 0;
  for (const Hit& h : order) {
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), h, hit_before);
    if (at == sorted.end() || *at != h || placed[at - sorted.begin()]) continue;
    placed[at - sorted.begin()] = true;
    list[out++] = h;
  }
  for (size_t i = 0; i < sorted.size(); ++i)
    if (!placed[i]) list[out++] = sorted[i];
}

// The hits common to every keyword when each matches more entries than the
// hit list holds: the whole match lists intersected, the first kMaxHits of
// the result in the index order of the keyword with the fewest matches left
// in hit_list.
// The match lists of the keywords walked already are in `walked` (each
// keyword's, or nullopt where it was not walked); they are used up.
int search_all_matches(Searcher& searcher, const std::vector<Keyword>& keywords,
                       std::vector<std::optional<MatchList>>& walked,
                       std::vector<KeywordCount>* counts) {
  std::vector<Hit> common;
  std::vector<Hit> order;
  for (size_t k = 0; k < keywords.size(); ++k) {
    std::vector<Hit> hits = k < walked.size() && walked[k]
                                ? std::move(walked[k]->hits)
                                : all_matches(searcher, keywords[k].data()).hits;
    if (k == 0 || hits.size() < order.size()) order = hits;
    std::sort(hits.begin(), hits.end(), hit_before);
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    KeywordCount count;
    std::memcpy(count.keyword, keywords[k].data(), sizeof count.keyword);
    count.found = static_cast<int>(hits.size());
    if (k == 0) {
      common = std::move(hits);
    } else {
      count.before = static_cast<int>(common.size());
      std::vector<Hit> kept;
      std::set_intersection(common.begin(), common.end(), hits.begin(), hits.end(),
                            std::back_inserter(kept), hit_before);
      common = std::move(kept);
    }
    count.kept = static_cast<int>(common.size());
    counts->push_back(count);
    if (common.empty()) break;
  }
  int n = 0;
  for (const Hit& h : order) {
    if (n == kMaxHits) break;
    const auto at = std::lower_bound(common.begin(), common.end(), h, hit_before);
    if (at == common.end() || *at != h) continue;
    searcher.index_search.hit_list[n++] = h;
    common.erase(at);  // each hit once
  }
  searcher.index_search.ambiguous = false;
  searcher.index_search.dictionary_form[0] = searcher.index_search.dictionary_form[1] = 0;
  return n;
}

// True for the English articles a, an and the (full-width, either case).
bool is_article(const Keyword& keyword) {
  std::string word;
  for (int i = 0; i + 1 < kKeyBufferSize && jis_at(keyword.data(), i) != 0; i += 2) {
    uint16_t c = jis_at(keyword.data(), i);
    if (c >= 0x2341 && c <= 0x235A) c += 0x20;
    if (c < 0x2361 || c > 0x237A || word.size() > 3) return false;
    word += static_cast<char>('a' + (c - 0x2361));
  }
  return word == "a" || word == "an" || word == "the";
}

// The kana that a keyword of full-width ASCII letters reads as in romaji, as
// a JIS string; false when it is not romaji.
bool romaji_key(const Keyword& keyword, Keyword* kana_key) {
  if (number_prefix_length(keyword.data()) > 0) return false;
  std::string ascii;
  for (int i = 0; i + 1 < kKeyBufferSize && jis_at(keyword.data(), i) != 0; i += 2) {
    const uint16_t narrow = fullwidth_to_narrow(jis_to_sjis(jis_at(keyword.data(), i)));
    if (narrow >= 0x80) return false;
    ascii += static_cast<char>(narrow);
  }
  const std::u32string kana = codec::romaji_to_kana(ascii);
  if (kana.empty() || 2 * kana.size() > static_cast<size_t>(kJisStringMax)) return false;
  *kana_key = Keyword{};
  for (size_t i = 0; i < kana.size(); ++i) {
    // The hiragana of JIS row 4 lie in Unicode's order; ゔ is the katakana ヴ.
    const char32_t c = kana[i];
    const uint16_t code = c == U'ー'   ? 0x213C
                          : c == U'ゔ' ? 0x2574
                                       : static_cast<uint16_t>(0x2421 + (c - U'ぁ'));
    (*kana_key)[2 * i] = static_cast<unsigned char>(code >> 8);
    (*kana_key)[2 * i + 1] = static_cast<unsigned char>(code);
  }
  return true;
}

// A keyword that finds fewer entries than this as English (mizu, in the
// glosses of 水羊羹) finds its romaji's after them too.
constexpr int kFewEnglishHits = 10;

// Searches the keyword again as romaji when its n hits are none or only its
// nearest entry, or fewer than kFewEnglishHits: the kana's hits under a
// romaji section, in place of the nearest entry or after the hits, when it
// finds any; else the keyword's own result, put back. Returns the hit count.
int search_as_romaji(Searcher& searcher, const Keyword& keyword, int n) {
  IndexSearchState& s = searcher.index_search;
  Keyword kana;
  if (!romaji_key(keyword, &kana)) return n;
  const bool ambiguous = s.ambiguous;
  const int own = ambiguous ? 0 : n;
  if (own >= kFewEnglishHits) return n;
  // What the keyword left.
  const std::vector<Hit> hits(s.hit_list, s.hit_list + n);
  const IndexEntry chosen = s.chosen;
  const bool has_chosen = s.has_chosen;
  unsigned char form[kKeyBufferSize];
  std::memcpy(form, s.dictionary_form, sizeof form);
  int count = search_keyword(searcher, kana.data());
  if (own > 0) {
    // Beside English hits, only the kana found as typed: no dictionary form
    // of it (mizuna is not 見る's).
    if (s.section_count > 0) count = std::min(count, s.sections[0].start);
    s.section_count = 0;
  }
  if (count > 0 && !s.ambiguous) {
    // The keyword's own hits, then the kana's that they lack under the
    // romaji section, with the kana's dictionary forms' sections after it.
    std::vector<Hit> merged(hits.begin(), hits.begin() + own);
    std::vector<int> moved(count + 1);
    for (int i = 0; i < count; ++i) {
      moved[i] = static_cast<int>(merged.size());
      if (std::find(merged.begin(), merged.begin() + own, s.hit_list[i]) == merged.begin() + own)
        merged.push_back(s.hit_list[i]);
    }
    moved[count] = static_cast<int>(merged.size());
    if (merged.size() > static_cast<size_t>(kMaxHits)) merged.resize(kMaxHits);
    std::copy(merged.begin(), merged.end(), s.hit_list);
    const int kept = std::min(s.section_count, kMaxHitSections - 1);
    std::move_backward(s.sections, s.sections + kept, s.sections + kept + 1);
    for (int k = 1; k <= kept; ++k) s.sections[k].start = moved[s.sections[k].start];
    s.section_count = kept + 1;
    s.sections[0] = HitSection{};
    s.sections[0].start = own;
    s.sections[0].source = HitSource::romaji;
    std::memcpy(s.sections[0].word, kana.data(), kKeyBufferSize);
    if (own > 0) {
      // The index reported is the keyword's own.
      s.chosen = chosen;
      s.has_chosen = has_chosen;
    }
    return static_cast<int>(merged.size());
  }
  std::copy(hits.begin(), hits.end(), s.hit_list);
  s.ambiguous = ambiguous;
  s.chosen = chosen;
  s.has_chosen = has_chosen;
  std::memcpy(s.dictionary_form, form, sizeof form);
  s.section_count = 0;
  return n;
}

}  // namespace

SearchResult search_line(Searcher& searcher, const char* text) {
  const unsigned failures_before = platform::read_failures();
  unsigned char line[kKeyBufferSize];
  std::vector<Keyword> keywords;
  line_to_jis(line, text);
  const unsigned char* rest = line;
  do {
    Keyword keyword{};
    rest = next_keyword(keyword.data(), rest);
    keywords.push_back(keyword);
  } while (jis_at(rest, 0) != 0 && keywords.size() < kKeyBufferSize);

  std::vector<KeywordCount> counts;
  int n = search_in_turn(searcher, keywords, &counts);
  auto fills_the_list = [&] {
    return keywords.size() > 1 && counts[0].found >= kMaxHits && !searcher.index_search.ambiguous;
  };
  if (fills_the_list() && is_article(keywords[0])) {
    // "a dog", "the sun" as a learner types them, where the article fills
    // the hit list: the dictionary glosses most nouns without one (and ranks
    // those glossed "the sun" as "sun"), so the article is left out.
    keywords.erase(keywords.begin());
    counts.clear();
    n = search_in_turn(searcher, keywords, &counts);
  }
  if (fills_the_list()) {
    // The first keyword filled the hit list, so entries matching every
    // keyword may lie past it. The keyword with the fewest matches goes
    // first instead, the others after it in the order typed; when every
    // keyword fills the list, the whole match lists are intersected. Either
    // way the hits keep that keyword's index order, which puts the entries
    // it names best first: "to eat" gives the verbs glossed "to eat" first,
    // not the order in which "to" lists them.
    // Each later keyword's matches are walked once: their lists serve the
    // intersections below.
    size_t fewest = 0;
    size_t fewest_count = 0;
    std::vector<std::optional<MatchList>> walked(keywords.size());
    for (size_t k = 1; k < keywords.size(); ++k) {
      walked[k] = all_matches(searcher, keywords[k].data());
      const size_t c = walked[k]->hits.size();
      if (fewest == 0 || c < fewest_count) {
        fewest = k;
        fewest_count = c;
      }
    }
    // A keyword without a match of its own leaves nothing either way: the
    // result stays the one found in the order typed.
    if (fewest_count > 0 && fewest_count < static_cast<size_t>(kMaxHits)) {
      counts.clear();
      std::vector<Keyword> order{keywords[fewest]};
      std::vector<const MatchList*> lists{nullptr};
      for (size_t k = 0; k < keywords.size(); ++k) {
        if (k == fewest) continue;
        order.push_back(keywords[k]);
        lists.push_back(walked[k] ? &*walked[k] : nullptr);
      }
      std::vector<Hit> first_hits;
      n = search_in_turn(searcher, order, &counts, &first_hits, &lists);
      keep_order_of(searcher, n, first_hits);
    } else if (fewest_count >= static_cast<size_t>(kMaxHits)) {
      counts.clear();
      n = search_all_matches(searcher, keywords, walked, &counts);
    }
  }
  // A search that met a read failure is not tried again in other ways.
  const bool sound = platform::read_failures() == failures_before;
  const bool retried = sound && !searcher.options.keyword_alone;
  if (keywords.size() == 1 && retried) n = search_as_romaji(searcher, keywords[0], n);
  SearchResult result = hit_list_result(searcher, n);
  if (keywords.size() == 1 && retried && (n == 0 || result.ambiguous)) {
    result.suggestions = suggest_words(searcher, keywords[0].data());
    // The walks of the suggestions leave the result's index chosen again.
    searcher.index_search.has_chosen = result.has_index;
    if (result.has_index) searcher.index_search.chosen = result.index;
  }
  if (keywords.size() > 1) {
    // The intersection orders the hits afresh: no run of them is the first
    // keyword's any more.
    result.sections.clear();
    result.keywords = std::move(counts);
  }
  return result;
}

}  // namespace dic
