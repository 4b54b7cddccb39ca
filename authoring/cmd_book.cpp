// dicbook book and edict.
#include <cstdio>

#include "authoring/dicbook_commands.h"

namespace authoring {

int dicbook_book(int, char**) {
  std::fprintf(stderr, "dicbook book: not built yet\n");
  return 1;
}
int dicbook_edict(int, char**) {
  std::fprintf(stderr, "dicbook edict: not built yet\n");
  return 1;
}

}  // namespace authoring
