// dicbook fulltext: builds the full-text index of each dictionary of a book
// (a book file, an EDIC image, a book directory or an ISO 9660 image of one)
// ahead of the first full-text search.
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/dicbook_commands.h"
#include "book/book_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/fulltext.h"
#include "control/session.h"
#include "text/gaiji_map.h"

namespace authoring {

// dicbook fulltext [-M MAP] BOOK: the index that dic -f BOOK (with -M MAP)
// searches.
int dicbook_fulltext(int argc, char** argv) {
  const char* map = nullptr;
  if (argc == 3 && std::strcmp(argv[0], "-M") == 0) {
    map = argv[1];
    argc -= 2;
    argv += 2;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: dicbook fulltext [-M MAP] BOOK\n");
    return 2;
  }
  dic::Session session;
  if (map != nullptr && dic::load_gaiji_map(session.gaiji_map, map) != 0) {
    std::fprintf(stderr, "dicbook fulltext: cannot read %s\n", map);
    return 1;
  }
  if (dic::sector_cache_init(session.book) != 0 ||
      dic::register_book_path(session.registry, session.book, argv[0], nullptr) != 0) {
    std::fprintf(stderr, "dicbook fulltext: cannot open %s\n", argv[0]);
    return 1;
  }
  int status = 0;
  for (int16_t n = 1; n <= session.registry.count; ++n) {
    if (dic::select_dictionary(session, n, nullptr) != 0) {
      status = 1;
      continue;
    }
    std::string error;
    if (!dic::ensure_fulltext_index(session, true, error)) {
      std::fprintf(stderr, "dicbook fulltext: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace authoring
