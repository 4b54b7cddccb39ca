/*
 * Sets an empty prefix key, descends once, then collects hits from next_hit until it returns a
 * negative value, sorting out repeats whenever a large list is full.
 */
#include "search/index_walk.h"

#include <algorithm>

#include "search/key_prep.h"

namespace dic {

void compact_hits(std::vector<Hit>& hits) {
  std::sort(hits.begin(), hits.end(), hit_before);
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
}

bool walk_whole_index(Searcher& searcher, const IndexEntry& index, std::vector<Hit>& hits) {
  searcher.index_search.chosen = index;
  searcher.index_search.has_chosen = true;
  // An empty key: both bytes of the first JIS code are 0.
  searcher.key_prep.folded_key[0] = searcher.key_prep.folded_key[1] = 0;
  searcher.key_prep.unfolded_key[0] = searcher.key_prep.unfolded_key[1] = 0;
  searcher.key_prep.match_mode = MatchMode::prefix;
  if (descend(searcher) != 0) return false;
  for (;;) {
    const int r = next_hit(searcher);
    if (r == 0) {
      // At 4096 hits with capacity 4096, 3000 left after compacting double the capacity; 1000 left
      // fit without growth.
      if (hits.size() == hits.capacity() && hits.size() >= 4096) {
        compact_hits(hits);
        if (hits.size() > hits.capacity() / 2) hits.reserve(hits.capacity() * 2);
      }
      hits.push_back(searcher.index_search.current_hit);
    } else if (r < 0) {
      return !searcher.index_search.walk_broken;
    }
  }
}

}  // namespace dic
