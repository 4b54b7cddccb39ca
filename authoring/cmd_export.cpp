// dicbook export: a book's entries as a dictionary of the popup and reader
// programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authoring/book_export.h"
#include "authoring/dicbook_commands.h"
#include "authoring/progress.h"
#include "authoring/stardict.h"
#include "authoring/yomitan.h"
#include "platform/sector_source.h"

namespace authoring {

namespace {

int usage() {
  std::fprintf(stderr, "usage: dicbook export --stardict [--map MAP] [--subbook N] BOOK DIR\n");
  return 2;
}

}  // namespace

int dicbook_export(int argc, char** argv) {
  std::string format, map, book_path, out;
  int subbook = 1;
  int i = 0;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--stardict")) {
      format = "stardict";
    } else if (!std::strcmp(argv[i], "--yomitan")) {
      format = "yomitan";
    } else if (!std::strcmp(argv[i], "--map") && i + 1 < argc) {
      map = argv[++i];
    } else if (!std::strcmp(argv[i], "--subbook") && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || n < 1 || n > 999) return usage();
      subbook = static_cast<int>(n);
    } else {
      return usage();
    }
  }
  if (format.empty() || argc - i != 2) return usage();
  book_path = argv[i];
  out = argv[i + 1];

  if (format == "yomitan" && !yomitan_available()) {
    std::fprintf(stderr, "dicbook export: this dicbook was built without libzip: no --yomitan\n");
    return 1;
  }
  // Read through the sector cache rather than mapped: a walk over the whole
  // book would keep every page of a mapping resident.
  platform::set_file_mapping(false);
  BookExport book;
  std::string failed = book.open(book_path, map, subbook);
  if (failed.empty()) {
    Progress progress("dicbook export");
    failed = format == "stardict" ? export_stardict(book, out, progress)
                                  : export_yomitan(book, out, progress);
  }
  if (!failed.empty()) {
    std::fprintf(stderr, "dicbook export: %s\n", failed.c_str());
    return 1;
  }
  return 0;
}

}  // namespace authoring
