// The walk of a whole index, from its first key to its last, for the front
// ends that read every entry of a book (the exporter, the full-text index).
#ifndef DIC_SEARCH_INDEX_WALK_H_
#define DIC_SEARCH_INDEX_WALK_H_

#include <vector>

#include "search/index_search.h"
#include "search/index_table.h"
#include "search/searcher.h"

namespace dic {

// Sorts the hits and drops the repeats: the indexes of a book lead to each
// entry many times over, and only once each is kept.
void compact_hits(std::vector<Hit>& hits);

// Appends the hit of every key of the index to hits, in the index's order
// (an empty key in prefix mode matches every key), except that hits of 4096
// or more are compacted when full rather than grown while that frees half of
// them, so a walk over a whole book holds each entry about once. False when
// a page cannot be read or is malformed; the hits found before it stay in hits. The walk
// reads each page at most once (the page cap of next_hit), so it ends on
// any book. The searcher's chosen index and key are the walk's afterwards.
bool walk_whole_index(Searcher& searcher, const IndexEntry& index, std::vector<Hit>& hits);

}  // namespace dic

#endif  // DIC_SEARCH_INDEX_WALK_H_
