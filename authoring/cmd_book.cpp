// dicbook book and edict.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/book_source.h"
#include "authoring/book_writer.h"
#include "authoring/dicbook_commands.h"
#include "authoring/edict_book.h"
#include "authoring/files.h"
#include "authoring/priority_codes.h"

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
  std::fprintf(stderr, "dicbook %s: cannot write %s: %s\n", command, path, std::strerror(errno));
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
  const std::string_view text(reinterpret_cast<const char*>(source_bytes.data()),
                              source_bytes.size());
  if (parse_book_source(text, argv[0], source, error) ||
      load_source_media(source, argv[0], error) || make_book(source, book_bytes, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return write_output("book", argv[1], book_bytes) ? 0 : 1;
}

// dicbook edict [--frequency DIR] [--priority DICT] EDICT BOOK: a book file
// from an EDICT dictionary text, read line by line and written as it goes
// (the body text straight to the file); with --frequency, the IPA
// dictionary's word costs in DIR order the entries of one key too; with
// --priority, JMdict's priority codes from the dictd database DICT
// (PriorityCodes) as well, before the costs.
int dicbook_edict(int argc, char** argv) {
  WordCosts costs;
  PriorityCodes codes;
  while (argc >= 4 &&
         (std::strcmp(argv[0], "--frequency") == 0 || std::strcmp(argv[0], "--priority") == 0)) {
    std::string error;
    if (argv[0][2] == 'f' && !costs.load_folder(argv[1])) {
      std::fprintf(stderr, "dicbook edict: cannot read word costs from %s\n", argv[1]);
      return 1;
    }
    if (argv[0][2] == 'p' && !codes.load(argv[1], error)) {
      std::fprintf(stderr, "dicbook edict: %s\n", error.c_str());
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: dicbook edict [--frequency DIR] [--priority DICT] EDICT BOOK\n");
    return 2;
  }
  Progress progress("dicbook edict");
  // The encoding is told from a sample before the lines are read from the
  // start again: a pipe is first copied to a temporary file.
  std::FILE* in = open_seekable_input(argv[0]);
  if (!in) {
    std::fprintf(stderr, "dicbook edict: cannot read %s\n", argv[0]);
    return 1;
  }
  // The book writer patches the index table in place, so the stream seeks.
  OutputFile output;
  if (!output.open(argv[1], true)) {
    std::fprintf(stderr, "dicbook edict: cannot write %s: %s\n", argv[1], std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  // Beside the book, when it has gaiji: their map and fonts, drawn from the
  // console font (DICFONT, as the emulated screen takes it, or Uni2-VGA16).
  // They are put in place with the book (commit_set), and go when the new
  // book has none. A killed run's temporary files of theirs go now.
  std::string base = argv[1];
  if (base.size() > 5 && base.compare(base.size() - 5, 5, ".book") == 0)
    base.resize(base.size() - 5);
  const std::string companion_paths[] = {base + ".map", base + "-narrow.fnt", base + "-wide.fnt"};
  for (const std::string& path : companion_paths) remove_stale_temporaries(path);
  std::FILE* out = output.stream();
  // On failure the old book file stays as it was (the output's destructor
  // drops what was written).
  auto fail = [&](const std::string& message) {
    progress.erase();
    std::fprintf(stderr, "dicbook edict: %s\n", message.c_str());
    if (in) std::fclose(in);
    return 1;
  };
  EdictStats stats;
  EdictGaiji gaiji;
  const std::string failed_book = stream_dictionary_book(
      out, argv[0], argv[1],
      [&](Book& book, EdictStats& s, std::string& error) {
        return read_edict_file(in, book, s, error, &progress, costs.empty() ? nullptr : &costs,
                               &gaiji, codes.empty() ? nullptr : &codes);
      },
      stats);
  if (!failed_book.empty()) return fail(failed_book);
  std::fclose(in);
  in = nullptr;
  const char* psf = std::getenv("DICFONT");
  const std::string psf_path = psf && *psf ? psf : "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
  const bool has_gaiji = !(gaiji.narrow.empty() && gaiji.wide.empty());
  const std::string map = has_gaiji ? edict_gaiji_map(gaiji) : std::string();
  const std::vector<uint8_t> contents[] = {std::vector<uint8_t>(map.begin(), map.end()),
                                           edict_gaiji_font(gaiji, false, psf_path),
                                           edict_gaiji_font(gaiji, true, psf_path)};
  OutputFile companion_outputs[3];
  std::vector<Companion> companions;
  for (int i = 0; i < 3; ++i) {
    const std::string& path = companion_paths[i];
    const std::vector<uint8_t>& bytes = contents[i];
    companions.push_back({path, bytes.empty() ? nullptr : &companion_outputs[i]});
    if (bytes.empty()) continue;
    std::FILE* f = companion_outputs[i].open(path) ? companion_outputs[i].stream() : nullptr;
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      return fail("cannot write " + path + ": " + std::strerror(errno));
  }
  std::string failed;
  const bool committed = commit_set(output, companions, failed);
  progress.erase();
  if (!committed) {
    std::fprintf(stderr, "dicbook edict: cannot write %s: %s\n",
                 failed.empty() ? argv[1] : failed.c_str(), std::strerror(errno));
    return 1;
  }
  warn_of_dictionary_stats("edict", stats);
  return 0;
}

}  // namespace authoring
