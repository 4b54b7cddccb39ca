// dicbook pack, unpack and disc.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/dicbook_commands.h"
#include "authoring/disc.h"
#include "authoring/edic.h"
#include "authoring/files.h"
#include "authoring/progress.h"
#include "book/book_access.h"
#include "book/sector_cache.h"
#include "codec/byte_order.h"

namespace authoring {
namespace {

// Each usage text must have a newline after its first line: --help prints the whole text, but
// usage_error prints only the part up to that newline.
constexpr const char kPackUsage[] =
    "usage: dicbook pack PLAIN EDIC\n"
    "\n"
    "Writes EDIC, the \"EDIC\" compressed image of the plain image PLAIN (2048-byte\n"
    "sectors; a last partial sector is padded with zeros).\n";

constexpr const char kUnpackUsage[] =
    "usage: dicbook unpack EDIC PLAIN\n"
    "\n"
    "Writes PLAIN, the plain image of the \"EDIC\" image EDIC, reading every sector\n"
    "the way dic reads it. A sector the image does not store is written as zeros.\n";

constexpr const char kDiscUsage[] =
    "usage: dicbook disc DISC [--catalog2] [--book TITLE=BOOKFILE]... [NAME=FILE]...\n"
    "\n"
    "Writes the disc image DISC: the volume table at 00:03:38, one header record\n"
    "per file, and the files, each from a sector of its own.\n"
    "\n"
    "  NAME=FILE              a disc file NAME (1 to 47 of A-Z and 0-9) with the\n"
    "                         bytes of FILE\n"
    "  --book TITLE=BOOKFILE  a book: the disc file BOOKn (n counting the books\n"
    "                         from 1) with the bytes of BOOKFILE, listed in the\n"
    "                         disc's catalog as TITLE (UTF-8, at most 40\n"
    "                         characters of JIS X 0208; ASCII is widened)\n"
    "  --catalog2             name the catalog CATALOG2 instead of CATALOG1\n"
    "\n"
    "With --book, the catalog is file 1 of the directory; the files named on the\n"
    "command line follow as files 2, 3, ... in the order given, books and other\n"
    "files alike, and the catalog gives each book its file number. Without --book\n"
    "the files are files 1, 2, ... and no catalog is added. In both forms the text\n"
    "up to the first '=' is the name or title.\n"
    "\n"
    "example: dicbook disc disc.img --book \"Sample dictionary=sample.book\"\n";

// Looks at every argument, and the commands call it before any other check, so --help wins even
// where the rest of the line is wrong. A file named "-h" therefore has to be given with a path, as
// "./-h".
bool wants_help(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

// The problem, the usage line and where to read more; exit status 1.
int usage_error(const char* usage, const char* command, const std::string& problem) {
  // The precision in %.*s cuts the text here. For pack it prints the 30 characters of "usage:
  // dicbook pack PLAIN EDIC".
  const char* end = std::strchr(usage, '\n');
  std::fprintf(stderr, "dicbook %s: %s\n%.*s\n(dicbook %s --help tells more)\n", command,
               problem.c_str(), static_cast<int>(end - usage), usage, command);
  return 1;
}

// Counts the sectors of an "EDIC" image from its offset tables. The tables
// run from offset 4 up to the first compressed stream, so a table is one of
// them when it ends at or before the lowest offset of any table before it.
// The count is one past the highest sector stored; stored marks the sectors
// whose entry is not 0. False when the file is unreadable or not an image.
bool edic_sectors(const std::string& path, std::vector<bool>& stored, std::string& problem) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char magic[4];
  if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "EDIC", 4) != 0) {
    std::fclose(f);
    problem = path + ": not an EDIC image";
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  // Begins as the file's size, so that the first table needs only to fit in the file; the offsets
  // read then lower it.
  uint64_t data_start = static_cast<uint64_t>(std::ftell(f));
  std::fseek(f, 4, SEEK_SET);
  stored.clear();
  size_t count = 0;
  unsigned char table[1024];
  // Tables follow each other in steps of 1024 bytes, 256 entries each. If the lowest offset in the
  // first table is 2052, the second table, ending at 4 + 2048 = 2052, is still read, and the
  // third, ending at 3076, is not.
  for (uint64_t end = 4 + 1024; end <= data_start; end += 1024) {
    if (std::fread(table, 1, sizeof table, f) != sizeof table) break;
    for (int k = 0; k < 256; ++k) {
      uint32_t offset = codec::read_le32(table + 4 * k);
      // Entries of 0 are pushed too, because the position in stored is the sector's number.
      stored.push_back(offset != 0);
      if (offset == 0) continue;
      count = stored.size();
      if (offset < data_start) data_start = offset;
    }
  }
  std::fclose(f);
  // Drops the empty entries after the last stored sector but keeps the gaps before it: with
  // entries only for sectors 0 and 2, stored becomes true, false, true. An image whose entries are
  // all 0 gives an empty list and still succeeds.
  stored.resize(count);
  return true;
}

}  // namespace

int dicbook_pack(int argc, char** argv) {
  if (wants_help(argc, argv)) return std::fputs(kPackUsage, stdout), 0;
  if (argc != 2)
    return usage_error(kPackUsage, "pack", "needs a plain image and the EDIC image to write");
  Progress progress("dicbook pack");
  // The size comes before the first sector: a pipe is first copied to a
  // temporary file.
  std::FILE* in = open_seekable_input(argv[0], [&](uint64_t copied) {
    if (progress.due()) progress.draw("reading " + std::to_string(copied >> 20) + " MiB");
  });
  struct stat st;
  // A file whose size cannot be had is closed and treated as one that did not open, so both end in
  // the same message below.
  if (in && ::fstat(::fileno(in), &st) != 0) std::fclose(in), in = nullptr;
  if (!in) {
    progress.erase();
    return std::fprintf(stderr, "dicbook pack: cannot read %s\n", argv[0]), 1;
  }
  // The offset tables are written in place after the streams, so the output
  // seeks (a pipe gathers it in a temporary file).
  OutputFile output;
  if (!output.open(argv[1], true)) {
    // Saved at once, as closing the input and erasing the progress line may change errno before
    // the message is made.
    const int error = errno;
    std::fclose(in);
    progress.erase();
    return std::fprintf(stderr, "dicbook pack: cannot write %s: %s\n", argv[1],
                        std::strerror(error)),
           1;
  }
  const PackStatus status = pack_edic_file(
      in, static_cast<uint64_t>(st.st_size), output.stream(),
      [&](uint64_t done, uint64_t total) { progress.update("packing", done, total); });
  // The error of a failed write is taken before fclose; the error of a failed commit is kept apart
  // below, because the two are reported in different cases.
  const int error = errno;
  std::fclose(in);
  // The output is committed only when packing succeeded; after any other status the && stops
  // before the call.
  const bool committed = status == PackStatus::ok && output.commit();
  const int commit_error = errno;
  // Comes after commit_error is saved, so nothing done here can alter the reason reported.
  output.abandon();
  progress.erase();
  switch (status) {
    case PackStatus::ok:
      // The one way to status 0: packed and committed. All other cases print their reason and
      // leave the switch for the return of 1.
      if (committed) return 0;
      std::fprintf(stderr, "dicbook pack: cannot write %s: %s\n", argv[1],
                   std::strerror(commit_error));
      break;
    case PackStatus::read_failed:
      std::fprintf(stderr, "dicbook pack: cannot read %s\n", argv[0]);
      break;
    case PackStatus::write_failed:
      std::fprintf(stderr, "dicbook pack: cannot write %s: %s\n", argv[1], std::strerror(error));
      break;
    case PackStatus::too_large:
      std::fprintf(stderr, "dicbook pack: %s is too large for an EDIC image\n", argv[0]);
      break;
  }
  return 1;
}

int dicbook_unpack(int argc, char** argv) {
  if (wants_help(argc, argv)) return std::fputs(kUnpackUsage, stdout), 0;
  if (argc != 2)
    return usage_error(kUnpackUsage, "unpack", "needs an EDIC image and the plain image to write");
  Progress progress("dicbook unpack");
  std::vector<bool> stored;
  std::string problem;
  // The offset tables are read here separately from the book opened below: they tell how many
  // sectors to write and which are gaps, while the bytes come through the cache.
  if (!edic_sectors(argv[0], stored, problem))
    return std::fprintf(stderr, "dicbook unpack: %s\n", problem.c_str()), 1;
  dic::BookAccess book;
  dic::sector_cache_init(book);
  if (dic::open_source(book, false, argv[0]) != 0)
    return std::fprintf(stderr, "dicbook unpack: cannot open %s\n", argv[0]), 1;
  OutputFile output;
  // Unlike pack, this asks for no seekable output, since the sectors are written once each in
  // ascending order.
  if (!output.open(argv[1]))
    return std::fprintf(stderr, "dicbook unpack: cannot write %s: %s\n", argv[1],
                        std::strerror(errno)),
           1;
  // Sector by sector, through the cache as dic reads them, straight out.
  uint8_t sector[dic::kSectorSize];
  for (size_t s = 0; s < stored.size(); ++s) {
    progress.update("unpacking", s, stored.size());
    // A gap is filled rather than left out, so that each later sector keeps its place at its
    // number times the sector size. It is only a notice and does not change the exit status.
    if (!stored[s]) {
      progress.erase();
      std::fprintf(stderr, "dicbook unpack: sector %zu is not stored; written as zeros\n", s);
      std::memset(sector, 0, sizeof sector);
    } else if (dic::read_sectors_cached(book, static_cast<uint32_t>(s), 1, sector) != 0) {
      progress.erase();
      return std::fprintf(stderr, "dicbook unpack: cannot read sector %zu of %s\n", s, argv[0]), 1;
    }
    if (std::fwrite(sector, 1, sizeof sector, output.stream()) != sizeof sector) {
      const int error = errno;
      progress.erase();
      return std::fprintf(stderr, "dicbook unpack: cannot write %s: %s\n", argv[1],
                          std::strerror(error)),
             1;
    }
  }
  // Reached only when every sector has been written; the failures above return without a commit.
  const bool committed = output.commit();
  const int error = errno;
  progress.erase();
  if (!committed)
    return std::fprintf(stderr, "dicbook unpack: cannot write %s: %s\n", argv[1],
                        std::strerror(error)),
           1;
  return 0;
}

int dicbook_disc(int argc, char** argv) {
  if (wants_help(argc, argv)) return std::fputs(kDiscUsage, stdout), 0;
  if (argc < 1) return usage_error(kDiscUsage, "disc", "needs the disc image to write");
  const char* disc_path = argv[0];
  std::string catalog_name = "CATALOG1";
  // Books and other files share one list in the order given, because that order decides their file
  // numbers.
  struct Item {
    bool is_book;
    std::string name_or_title;
    std::string path;
  };
  std::vector<Item> items;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool is_book = false;
    // May stand anywhere after the disc's path. It has no effect without a book, as the name is
    // used only when a catalog is added.
    if (arg == "--catalog2") {
      catalog_name = "CATALOG2";
      continue;
    }
    if (arg == "--book") {
      if (++i >= argc) return usage_error(kDiscUsage, "disc", "--book needs TITLE=BOOKFILE");
      arg = argv[i];
      is_book = true;
    } else if (arg.rfind("--book=", 0) == 0) {
      // Removes the 7 characters of "--book=", so "--book=A=b.book" goes on as "A=b.book", just as
      // if the title had been the next argument.
      arg = arg.substr(7);
      is_book = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage_error(kDiscUsage, "disc", "unknown option " + arg);
    }
    // The first '=' divides, so "A=B=c" is the name A and the path "B=c"; a title cannot contain
    // '=', but a path can. An empty name or an empty path is refused.
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
      return usage_error(kDiscUsage, "disc",
                         "`" + arg + "' is not " + (is_book ? "TITLE=BOOKFILE" : "NAME=FILE"));
    items.push_back({is_book, arg.substr(0, eq), arg.substr(eq + 1)});
  }
  if (items.empty()) return usage_error(kDiscUsage, "disc", "no files to lay onto the disc");

  Progress progress("dicbook disc");
  const auto fail = [&](const std::string& message) {
    progress.erase();
    std::fprintf(stderr, "dicbook disc: %s\n", message.c_str());
    return 1;
  };
  // Has to be known before any file is added, because the catalog takes the first place and moves
  // the number of each file after it up by one.
  bool with_catalog = false;
  for (const Item& item : items) with_catalog |= item.is_book;
  std::vector<DiscFile> files;
  std::vector<CatalogBook> books;
  // Holds the place with no data yet: the catalog needs the books' file numbers, which are known
  // only after the loop below.
  if (with_catalog) files.push_back({catalog_name, {}});
  for (const Item& item : items) {
    progress.update("reading the files", &item - items.data(), items.size());
    DiscFile file;
    if (item.is_book) {
      // The name counts books alone, the file number counts all files. For "--book T=a X=b --book
      // U=c" the files are CATALOG1, BOOK1, X and BOOK2, and the books get the file numbers 2 and
      // 4.
      file.name = "BOOK" + std::to_string(books.size() + 1);
      CatalogBook book;
      book.title_utf8 = item.name_or_title;
      book.file_number = static_cast<uint16_t>(files.size() + 1);
      books.push_back(book);
    } else {
      file.name = item.name_or_title;
    }
    if (!read_file(item.path, file.data)) return fail("cannot read " + item.path);
    files.push_back(std::move(file));
  }
  if (progress.due()) progress.draw("writing the disc");
  // The names made here are checked along with those given, so "BOOK1=x" beside a --book is
  // refused, and so is a file called CATALOG1 when that catalog is added.
  std::set<std::string> names;
  for (const DiscFile& f : files)
    if (!names.insert(f.name).second)
      return fail("the disc file name " + f.name + " is given twice");
  // The catalog counts towards this limit. The check comes before make_catalog, so a file number
  // too large for its 16 bits never gets into a catalog.
  if (files.size() > 32767) return fail("too many files");

  std::vector<uint8_t> disc;
  try {
    // Fills the place kept at the front, and must come before make_disc, which lays out the files'
    // data. An exception from either call ends the command before the disc is written.
    if (with_catalog) files[0].data = make_catalog(books);
    disc = make_disc(files);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!write_file(disc_path, disc))
    return fail(std::string("cannot write ") + disc_path + ": " + std::strerror(errno));
  return 0;
}

}  // namespace authoring
