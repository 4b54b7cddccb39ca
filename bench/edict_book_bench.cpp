// dicbook edict benchmark: writes the book of a whole EDICT file (by default
// Debian's /usr/share/edict/edict) with the command's own reader, line by
// line with the body text streamed to the file, and prints the time of each
// pass, the peak memory, and each index tree's size and depth.
//   edict_book_bench [EDICT [BOOK]]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "codec/byte_order.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const char* edict = argc > 1 ? argv[1] : "/usr/share/edict/edict";
  const std::string book_path = argc > 2 ? argv[2] : "edict_bench.book";
  std::FILE* in = std::fopen(edict, "rb");
  if (!in) {
    std::fprintf(stderr, "edict_book_bench: cannot read %s (Debian package edict)\n", edict);
    return 1;
  }
  std::FILE* out = std::fopen(book_path.c_str(), "w+b");
  if (!out) {
    std::fprintf(stderr, "edict_book_bench: cannot write %s\n", book_path.c_str());
    return 1;
  }
  const Clock::time_point start = Clock::now();
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  book.stream_body_to(out);
  const int read = authoring::read_edict_file(in, book, stats, error);
  std::fclose(in);
  if (read > 0) {
    std::fprintf(stderr, "edict_book_bench: cannot read %s\n", edict);
    return 1;
  }
  if (read < 0) {
    std::fprintf(stderr, "edict_book_bench: %s\n", error.c_str());
    return 1;
  }
  const double body_seconds = seconds_since(start);
  const long body_peak = peak_kib();
  const Clock::time_point trees_start = Clock::now();
  book.build_to(out);
  const double tree_seconds = seconds_since(trees_start);
  const long size = std::ftell(out);

  std::printf("EDICT %s: %zu entries (%s)\n", edict, stats.entries,
              stats.utf8 ? "UTF-8" : "EUC-JP");
  std::printf("body text and keys: %.2f s, peak %ld KiB\n", body_seconds, body_peak);
  std::printf("index trees:        %.2f s\n", tree_seconds);
  std::printf("total:              %.2f s, peak %ld KiB, book %ld bytes (%ld blocks)\n",
              body_seconds + tree_seconds, peak_kib(), size, size / 2048);

  // Each index: its blocks and its depth (the levels a search descends).
  std::vector<uint8_t> table(2048), page(2048);
  std::rewind(out);
  if (std::fread(table.data(), 1, table.size(), out) != table.size()) return 1;
  const int entries = codec::read_be16(table.data());
  for (int k = 0; k < entries && k < 127; ++k) {
    const size_t e = 16 + 16 * static_cast<size_t>(k);
    const uint8_t type = table[e];
    if (type == 0x00 || type == 0x01 || type == 0x02) continue;
    const uint32_t start_block = codec::read_be32(table.data() + e + 2),
                   blocks = codec::read_be32(table.data() + e + 6);
    int depth = 0;
    for (uint32_t b = start_block; depth < 16; ++depth) {
      if (std::fseek(out, static_cast<long>(b - 1) * 2048, SEEK_SET) ||
          std::fread(page.data(), 1, page.size(), out) != page.size())
        break;
      if (page[0] & 0x80) {
        ++depth;
        break;
      }
      b = codec::read_be32(page.data() + 4 + page[1]);
    }
    std::printf("  index %02Xh: %6u blocks, %d levels\n", type, blocks, depth);
  }
  std::fclose(out);
  std::remove(book_path.c_str());
  return 0;
}
