// Interim gaiji map: empty. Replaced by the mapping-file loader.
#include "text/gaiji_map.h"

namespace dic {

GaijiMap gaiji_map;

int load_gaiji_map(const char*) { return -1; }
const char* gaiji_lookup(uint16_t) { return nullptr; }
void free_gaiji_map() {}

}  // namespace dic
