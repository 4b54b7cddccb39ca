// dicbook enamdict and kanjidic: books of the EDRDG's names and kanji
// dictionaries, written as dicbook edict writes an EDICT book.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "authoring/book_writer.h"
#include "authoring/dicbook_commands.h"
#include "authoring/enamdict_book.h"
#include "authoring/files.h"
#include "authoring/kanjidic_book.h"

namespace authoring {

namespace {

using Reader = int (*)(std::FILE*, Book&, EdictStats&, std::string&);

// COMMAND IN OUT: reads IN with reader into a book streamed to OUT. On
// failure the old OUT stays as it was.
int write_dictionary_book(const char* command, const char* input_name, Reader reader, int argc,
                          char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dicbook %s %s BOOK\n", command, input_name);
    return 2;
  }
  std::FILE* in = std::fopen(argv[0], "rb");
  if (!in) {
    std::fprintf(stderr, "dicbook %s: cannot read %s\n", command, argv[0]);
    return 1;
  }
  OutputFile output;  // seekable: the book writer patches the index table
  if (!output.open(argv[1], true)) {
    std::fprintf(stderr, "dicbook %s: cannot write %s: %s\n", command, argv[1],
                 std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  std::FILE* out = output.stream();
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "dicbook %s: %s\n", command, message.c_str());
    std::fclose(in);
    return 1;
  };
  Book book;
  EdictStats stats;
  std::string error;
  try {
    book.stream_body_to(out);
    const int read = reader(in, book, stats, error);
    if (read > 0) return fail(std::string("cannot read ") + argv[0]);
    if (read < 0) return fail(std::string(argv[0]) + ": " + error);
    book.build_to(out);
  } catch (const BookError& e) {
    const int error_number = errno;
    if (std::ferror(out))
      return fail(std::string("cannot write ") + argv[1] + ": " + std::strerror(error_number));
    return fail(e.what());
  }
  std::fclose(in);
  if (!output.commit()) {
    std::fprintf(stderr, "dicbook %s: cannot write %s: %s\n", command, argv[1],
                 std::strerror(errno));
    return 1;
  }
  if (stats.skipped)
    std::fprintf(stderr,
                 "dicbook %s: warning: skipped %zu malformed line%s (the first is line %zu)\n",
                 command, stats.skipped, stats.skipped == 1 ? "" : "s", stats.first_skipped_line);
  if (stats.substituted)
    std::fprintf(stderr, "dicbook %s: warning: %zu character%s outside JIS X 0208 written as 〓\n",
                 command, stats.substituted, stats.substituted == 1 ? "" : "s");
  return 0;
}

}  // namespace

int dicbook_enamdict(int argc, char** argv) {
  return write_dictionary_book("enamdict", "ENAMDICT", read_enamdict_file, argc, argv);
}

int dicbook_kanjidic(int argc, char** argv) {
  return write_dictionary_book("kanjidic", "KANJIDIC", read_kanjidic_file, argc, argv);
}

}  // namespace authoring
