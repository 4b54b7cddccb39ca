// dicbook: writes the formats that dic reads (books, disc images, "EDIC"
// images) and reads them back.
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
    {"edict", "EDICT BOOK", "write a searchable book file from an EDICT dictionary",
     authoring::dicbook_edict},
    {"font", "[--narrow] PATTERNS FONT",
     "write a gaiji font file from glyph patterns (--show FONT: "
     "print it)",
     authoring::dicbook_font},
};

void print_help(FILE* to) {
  std::fprintf(to, "usage: dicbook COMMAND ARGUMENTS...\n\ncommands:\n");
  for (const DicbookCommand& c : commands)
    std::fprintf(to, "  %-7s %-28s %s\n", c.name, c.usage, c.help);
}

}  // namespace

int main(int argc, char** argv) {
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
