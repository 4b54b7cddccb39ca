// The index tree walk and the hit lists.
#include "search/index_search.h"

namespace dic {

IndexSearchState index_search;

int compare_key(const unsigned char*, const unsigned char*, int) { return 0; }
int find_leaf(const unsigned char*) { return -1; }
int next_hit() { return -1; }
int search_keyword(const unsigned char*) { return 0; }
int intersect_keyword(const unsigned char*, int, int* found) {
  if (found) *found = 0;
  return 0;
}
int find_hit(const Hit&, int, int) { return -1; }
int search_line(const char*) { return 0; }

}  // namespace dic
