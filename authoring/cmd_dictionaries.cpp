// dicbook enamdict and kanjidic: books of the EDRDG's names and kanji
// dictionaries, written as dicbook edict writes an EDICT book; the streaming
// of a dictionary's book that the three share.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "authoring/book_writer.h"
#include "authoring/dicbook_commands.h"
#include "authoring/enamdict_book.h"
#include "authoring/files.h"
#include "authoring/kanjidic_book.h"

namespace authoring {

namespace {

using Reader = std::function<int(std::FILE*, Book&, EdictStats&, std::string&)>;

// COMMAND [OPTIONS] IN OUT: reads IN with reader into a book streamed to OUT.
// On failure the old OUT stays as it was.
int write_dictionary_book(const char* command, const char* input_name, const Reader& reader,
                          int argc, char** argv, const char* options = "") {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dicbook %s %s%s BOOK\n", command, options, input_name);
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
  EdictStats stats;
  const std::string failed = stream_dictionary_book(
      output.stream(), argv[0], argv[1],
      [&](Book& book, EdictStats& s, std::string& error) { return reader(in, book, s, error); },
      stats);
  std::fclose(in);
  if (!failed.empty()) {
    std::fprintf(stderr, "dicbook %s: %s\n", command, failed.c_str());
    return 1;
  }
  if (!output.commit()) {
    std::fprintf(stderr, "dicbook %s: cannot write %s: %s\n", command, argv[1],
                 std::strerror(errno));
    return 1;
  }
  warn_of_dictionary_stats(command, stats);
  return 0;
}

}  // namespace

std::string stream_dictionary_book(std::FILE* out, const char* in_name, const char* out_name,
                                   const DictionaryReader& read, EdictStats& stats) {
  Book book;
  std::string error;
  try {
    book.stream_body_to(out);
    const int result = read(book, stats, error);
    if (result > 0) return std::string("cannot read ") + in_name;
    if (result < 0) return std::string(in_name) + ": " + error;
    book.build_to(out);
  } catch (const BookError& e) {
    const int error_number = errno;
    if (std::ferror(out))
      return std::string("cannot write ") + out_name + ": " + std::strerror(error_number);
    return e.what();
  }
  return "";
}

void warn_of_dictionary_stats(const char* command, const EdictStats& stats) {
  if (stats.skipped)
    std::fprintf(stderr,
                 "dicbook %s: warning: skipped %zu malformed line%s (the first is line %zu)\n",
                 command, stats.skipped, stats.skipped == 1 ? "" : "s", stats.first_skipped_line);
  if (stats.substituted)
    std::fprintf(stderr, "dicbook %s: warning: %zu character%s outside JIS X 0208 written as 〓\n",
                 command, stats.substituted, stats.substituted == 1 ? "" : "s");
}

// dicbook enamdict [--frequency DIR] ENAMDICT BOOK: with --frequency, the
// IPA dictionary's word costs in DIR (its person and place names among
// them) order the names of one reading or headword, the commonest first.
int dicbook_enamdict(int argc, char** argv) {
  WordCosts costs;
  if (argc == 4 && std::strcmp(argv[0], "--frequency") == 0) {
    if (!costs.load_folder(argv[1])) {
      std::fprintf(stderr, "dicbook enamdict: cannot read word costs from %s\n", argv[1]);
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  const WordCosts* given = costs.empty() ? nullptr : &costs;
  return write_dictionary_book(
      "enamdict", "ENAMDICT",
      [given](std::FILE* in, Book& book, EdictStats& stats, std::string& error) {
        return read_enamdict_file(in, book, stats, error, given);
      },
      argc, argv, "[--frequency DIR] ");
}

int dicbook_kanjidic(int argc, char** argv) {
  return write_dictionary_book("kanjidic", "KANJIDIC", read_kanjidic_file, argc, argv);
}

}  // namespace authoring
