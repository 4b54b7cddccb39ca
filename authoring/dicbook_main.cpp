// dicbook: writes the formats that dic reads (books, disc images, "EDIC"
// images) and reads them back.
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "authoring/dicbook_commands.h"

namespace {

using authoring::DicbookCommand;

const DicbookCommand commands[] = {
    {"pack", "PLAIN EDIC", "write an EDIC image of a plain image", authoring::dicbook_pack},
    {"unpack", "EDIC PLAIN", "write the plain image of an EDIC image", authoring::dicbook_unpack},
    {"disc", "DISC [options] NAME=FILE...", "lay files onto a disc image with its directory",
     authoring::dicbook_disc},
    {"book", "SOURCE BOOK", "write a book file from a book source text", authoring::dicbook_book},
    {"edict", "[--frequency DIR] [--priority DICT] EDICT BOOK",
     "write a searchable book file from an EDICT dictionary", authoring::dicbook_edict},
    {"enamdict", "[--frequency DIR] ENAMDICT BOOK",
     "a book of ENAMDICT names: EDICT lines KANJI [KANA] /(KINDS) ROMAJI/",
     authoring::dicbook_enamdict},
    {"kanjidic", "KANJIDIC BOOK", "a book of KANJIDIC kanji: KANJI JIS FIELDS READINGS {MEANING}",
     authoring::dicbook_kanjidic},
    {"font", "[--narrow] PATTERNS FONT",
     "write a gaiji font file from glyph patterns (--show FONT: "
     "print it)",
     authoring::dicbook_font},
    {"export", "--stardict|--yomitan BOOK OUT",
     "write a book's entries as a StarDict folder or a Yomitan zip", authoring::dicbook_export},
    {"fulltext", "[-M MAP] BOOK", "build the full-text index of a book's dictionaries",
     authoring::dicbook_fulltext},
};

void print_help(FILE* to) {
  std::fprintf(to, "usage: dicbook COMMAND ARGUMENTS...\n\ncommands:\n");
  for (const DicbookCommand& c : commands)
    std::fprintf(to, "  %-8s %-28s %s\n", c.name, c.usage, c.help);
}

// The status to end with once standard output is written out: a write that
// failed (a full disc, a closed pipe) is said with its reason, and a run that
// would have ended well ends with 1.
int finish_standard_output(int status) {
  int error = 0;
  if (std::fflush(stdout) != 0) {
    error = errno;
  } else if (std::ferror(stdout)) {
    error = EIO;
  }
  if (error == 0) return status;
  std::fprintf(stderr, "dicbook: standard output: %s\n", std::strerror(error));
  return status == 0 ? 1 : status;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    print_help(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") ||
      !std::strcmp(argv[1], "-h")) {
    print_help(stdout);
    return 0;
  }
  for (const DicbookCommand& c : commands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "dicbook: unknown command `%s'\n", argv[1]);
  print_help(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef M_MMAP_THRESHOLD
  // Blocks of a megabyte or more straight from the system and back to it
  // when freed: dicbook edict builds its index trees one after another from
  // arrays of many megabytes, which would otherwise stay in the heap once
  // freed (glibc raises its threshold to the size of the first such block).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  return finish_standard_output(run(argc, argv));
}
