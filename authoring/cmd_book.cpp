// dicbook book and edict.
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "authoring/book_writer.h"
#include "authoring/dicbook_commands.h"
#include "authoring/edict_book.h"
#include "authoring/files.h"

namespace authoring {

namespace {

// Reads the input file of a command; prints the failure.
bool read_input(const char* command, const char* path, std::vector<uint8_t>& bytes) {
  if (read_file(path, bytes)) return true;
  std::fprintf(stderr, "dicbook %s: cannot read %s\n", command, path);
  return false;
}

bool write_output(const char* command, const char* path, const std::vector<uint8_t>& bytes) {
  if (write_file(path, bytes)) return true;
  std::fprintf(stderr, "dicbook %s: cannot write %s\n", command, path);
  return false;
}

}  // namespace

// dicbook book SOURCE BOOK: a book file from a book source text.
int dicbook_book(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dicbook book SOURCE BOOK\n");
    return 2;
  }
  std::vector<uint8_t> source_bytes, book_bytes;
  if (!read_input("book", argv[0], source_bytes)) return 1;
  SourceBook source;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(source_bytes.data()), source_bytes.size());
  if (parse_book_source(text, argv[0], source, error) || make_book(source, book_bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return write_output("book", argv[1], book_bytes) ? 0 : 1;
}

// dicbook edict EDICT BOOK: a book file from an EDICT dictionary text.
int dicbook_edict(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dicbook edict EDICT BOOK\n");
    return 2;
  }
  std::vector<uint8_t> edict, book_bytes;
  if (!read_input("edict", argv[0], edict)) return 1;
  Book book;
  EdictStats stats;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(edict.data()), edict.size());
  try {
    if (add_edict_to_book(text, book, stats, error)) {
      std::fprintf(stderr, "dicbook edict: %s: %s\n", argv[0], error.c_str());
      return 1;
    }
    book_bytes = book.build();
  } catch (const BookError& e) {
    std::fprintf(stderr, "dicbook edict: %s\n", e.what());
    return 1;
  }
  if (stats.skipped)
    std::fprintf(stderr, "dicbook edict: warning: skipped %zu malformed line%s (the first is line %zu)\n",
                 stats.skipped, stats.skipped == 1 ? "" : "s", stats.first_skipped_line);
  if (stats.substituted)
    std::fprintf(stderr, "dicbook edict: warning: %zu character%s outside JIS X 0208 written as 〓\n",
                 stats.substituted, stats.substituted == 1 ? "" : "s");
  return write_output("edict", argv[1], book_bytes) ? 0 : 1;
}

}  // namespace authoring
