// The walk of a book's index trees and the hit lists: comparing a key with
// index keys, the descent to the first candidate leaf page, the walk of the
// leaf pages of every form (fixed, variable, grouped, word-grouped, with
// continuations), the hits of one keyword, the intersection with the hits of
// the keywords before it, and the search of a typed line.
#ifndef DIC_SEARCH_INDEX_SEARCH_H_
#define DIC_SEARCH_INDEX_SEARCH_H_

#include <cstdint>
#include <vector>

#include "search/index_table.h"
#include "search/key_prep.h"
#include "search/suggestions.h"

namespace dic {

struct Searcher;

constexpr int kMaxHits = 300;

// One search result: the place of an entry's text in the book's current file.
struct Hit {
  uint32_t block = 0;   // block number, from 1
  uint16_t offset = 0;  // byte offset within the block
};

inline bool operator==(const Hit& a, const Hit& b) {
  return a.block == b.block && a.offset == b.offset;
}
inline bool operator!=(const Hit& a, const Hit& b) { return !(a == b); }
// For test failure messages.
template <typename Stream>
Stream& operator<<(Stream& os, const Hit& h) {
  return os << "(" << h.block << "," << h.offset << ")";
}
// Hits are ordered by block, then by offset.
inline bool hit_before(const Hit& a, const Hit& b) {
  return a.block != b.block ? a.block < b.block : a.offset < b.offset;
}

// What a run of a keyword's hits was found by, when not by the keyword as
// typed: one of its dictionary forms (食べられる, then 食べる), or the kana
// that an ASCII keyword reads as in romaji (neko: ねこ).
enum class HitSource : uint8_t { dictionary_form, romaji };
struct HitSection {
  int start = 0;  // the run's first hit, in the hit list
  HitSource source = HitSource::dictionary_form;
  unsigned char word[kKeyBufferSize] = {};  // what was searched (a JIS string)
};
constexpr int kMaxHitSections = 8;

// States of the leaf walk; failed after a read or format failure, so that
// every later call returns -1.
enum class WalkState : uint8_t {
  next_page,
  page_start,
  fixed,
  variable,
  grouped,
  word_grouped,
  failed
};

// The search state: the hit list of the last search, and the walk of the
// keyword being searched (the page it parses is block_buffer).
struct IndexSearchState {
  Hit hit_list[kMaxHits];
  bool ambiguous = false;  // set by the first keyword of the last line

  // The index of the last keyword (or stem candidate) prepared; after
  // search_keyword, the one its hits came from.
  IndexEntry chosen;
  bool has_chosen = false;
  // The dictionary form that search_keyword found the keyword's hits by
  // (a JIS string), empty when it found them as typed or found none.
  unsigned char dictionary_form[kKeyBufferSize] = {};
  // The runs of search_keyword's hits found otherwise than as typed, in the
  // order of the hits; the hits before the first are the keyword's own.
  HitSection sections[kMaxHitSections];
  int section_count = 0;

  // The walk.
  WalkState state = WalkState::failed;
  uint32_t next_block = 0;  // the block after the page in block_buffer
  uint8_t page_flags = 0;
  uint8_t key_length = 0;  // L of the page
  uint16_t entries_left = 0;
  uint16_t next_entry = 0;  // byte offset of the next entry in block_buffer
  uint8_t tail_length = 6;
  int group_state = 1;  // the last comparison with a group header
  // The tail length of the variable leaf pages of the indexes walked since
  // the index table was loaded, told once per index from the first page
  // that reads soundly under one length only: telling it reads every key of
  // the page, which a lookup would otherwise pay on each visit.
  struct KnownTail {
    int16_t source_id = -1;  // the source the index was read from; -1: unused
    uint8_t type = 0;
    uint8_t tail = 0;
    uint32_t first_sector = 0;  // where the file of the index begins
    uint32_t start_block = 0;
  };
  KnownTail known_tails[4];
  uint8_t next_known_tail = 0;  // the record the next index takes, in turn
  Hit current_hit;
  // The key of the entry current_hit came from, as the index holds it (of
  // a word group's member, its group's); not NUL-ended.
  unsigned char current_key[kKeyBufferSize] = {};
  uint8_t current_key_length = 0;
  // Pages read for the keyword, and the most it may read: a sound tree reads
  // each of its pages at most once, so a walk past the index's block count
  // has met a loop.
  uint32_t pages_read = 0;
  uint32_t page_cap = 0;
  // Set when the walk ended on a read or format failure rather than at the
  // end of the index.
  bool walk_broken = false;
};

// Forgets the tail lengths told for indexes (the index table changed).
void forget_known_tails(IndexSearchState& state);

// Pages one keyword may read when the index table gives no block count.
constexpr uint32_t kDefaultPageCap = 1u << 16;

// Compares a key (a JIS string) with an index key of exactly length bytes:
// negative when the key sorts before it, 0 for a match, positive after. In
// exact mode a key that ends early matches only when the rest of the index
// key is zero bytes (padding); in prefix mode it matches.
int compare_key(Searcher& searcher, const unsigned char* key, const unsigned char* index_key,
                int length);

// The descent: prepares the keyword and walks the chosen index down to its
// first candidate leaf page. 0, or -1 when the key fits no index, a page
// cannot be read or is malformed, or the key lies after the end of the index.
int find_leaf(Searcher& searcher, const unsigned char* keyword);

// The descent of find_leaf for the key already prepared in key_prep, in the
// index chosen for it.
int descend(Searcher& searcher);

// The next entry of the leaf walk: 0 when current_hit holds a match, 1 when
// the walk has passed the key (current_hit holds the first entry after it),
// -1 at the end of the index or on a read or format failure.
int next_hit(Searcher& searcher);

// The hits of one keyword in hit_list from position 0 (at most 300): its
// matches; else those of its Latin letters as books write them in their keys
// (letter_forms), in the same index; else the matches of its English stems
// when the index is the exact alphabet index; else the first entry after its
// place with the ambiguous flag set. An exact search of a word in kana or
// kanji adds, after the hits it found as typed (if any), those of each of its
// dictionary forms whose entries are of a class the ending allows or name no
// class (search/inflection.h, search/entry_classes.h), a section for each
// form that adds any. Returns the count.
int search_keyword(Searcher& searcher, const unsigned char* keyword);

// Keeps those of the first n hits of hit_list that the keyword also finds,
// moved to the front, the most recently matched first; the rest of the n stay
// sorted behind them. Returns the number kept; *found (when not null) gets
// the number of the keyword's own matches.
int intersect_keyword(Searcher& searcher, const unsigned char* keyword, int n, int* found);

// Binary search for the hit among positions first to last of the sorted
// hit_list; its position, or -1.
int find_hit(Searcher& searcher, const Hit& hit, int first, int last);

// The counts of one keyword of a multi-keyword search, for its count line.
struct KeywordCount {
  unsigned char keyword[kKeyBufferSize] = {};  // a JIS string
  int found = 0;   // the keyword's own matches (the first keyword: its hits)
  int before = 0;  // the hits it was intersected with (the first keyword: 0)
  int kept = 0;    // the hits left after it
};

// What the search of a typed line found.
struct SearchResult {
  std::vector<Hit> hits;  // at most kMaxHits, in display order
  int count = 0;          // the hit count (the size of hits)
  // The entries that match in all, where a search counts past its hits (a
  // full-text search); 0 where it does not.
  int total = 0;
  bool ambiguous = false;  // the first keyword found only its nearest entry
  // The index the last keyword prepared was searched in (has_index false:
  // its preparation found none), and the dictionary form it was found by (a
  // JIS string; empty when found as typed or not found).
  IndexEntry index;
  bool has_index = false;
  unsigned char dictionary_form[kKeyBufferSize] = {};
  // Of a line of one keyword, the runs of hits found otherwise than as typed
  // (search_keyword), which the display heads with a line of their own.
  std::vector<HitSection> sections;
  // Of a line of one keyword that found nothing or only its nearest entry
  // (and nothing as romaji either), the words of the index close to it
  // (search/suggestions.h).
  std::vector<SuggestedWord> suggestions;
  // Of a line of several keywords, one count per keyword searched (the
  // search stops at the first that leaves no hit); empty for one keyword.
  std::vector<KeywordCount> keywords;
};

// The result that n hits of hit_list stand for, with the ambiguous flag, the
// index and the dictionary form the searcher holds (no keyword counts).
SearchResult hit_list_result(const Searcher& searcher, int n);

// Searches every keyword of a typed line (Shift-JIS, NUL-ended) in the
// current book, intersecting the hits of each keyword after the first. A
// line of one keyword of ASCII letters (with ' and -) that finds nothing, or
// only its nearest entry, is searched again as the kana it reads as in
// romaji (codec/romaji.h), whose hits then stand in a romaji section of
// their own; when that finds nothing either, the keyword's own result stands
// with the suggestions of suggest_words. When
// the first keyword fills the hit list, the keyword with the fewest matches
// is searched first and the others after it as typed, or, when every one
// fills it, their whole match lists are intersected (the first kMaxHits in
// book order): no entry matching them all is lost, and the keywords' order
// does not change the result. The hits are also left at the front of
// hit_list; it prints nothing (text/entry_display.h writes the count lines).
SearchResult search_line(Searcher& searcher, const char* text);

}  // namespace dic

#endif  // DIC_SEARCH_INDEX_SEARCH_H_
