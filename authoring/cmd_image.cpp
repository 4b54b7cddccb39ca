// dicbook pack, unpack and disc.
#include <cstdio>

#include "authoring/dicbook_commands.h"

namespace authoring {

int dicbook_pack(int, char**) {
  std::fprintf(stderr, "dicbook pack: not built yet\n");
  return 1;
}
int dicbook_unpack(int, char**) {
  std::fprintf(stderr, "dicbook unpack: not built yet\n");
  return 1;
}
int dicbook_disc(int, char**) {
  std::fprintf(stderr, "dicbook disc: not built yet\n");
  return 1;
}

}  // namespace authoring
