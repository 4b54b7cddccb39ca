// EDIC benchmark, in two forms.
//
//   edic_bench [MEGABYTES]  packs a book-like plain image (20 MB by default),
//                           reads every sector of the packed image through
//                           the sector cache, and sets the figures beside
//                           gzip -9 / gzip -dc of the same plain image.
//   edic_bench PLAIN EDIC   reads every sector of a real book's EDIC image
//                           (written by `dicbook pack`) through the sector
//                           cache, pass after pass with the cache emptied,
//                           beside gzip -dc of the same plain book in the
//                           same run. bench/freepwing_edic.sh makes such a
//                           book with FreePWING from EDICT lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "authoring/edic.h"
#include "authoring/files.h"
#include "book/sector_cache.h"
#include "control/session.h"

namespace {

// The session the benchmark reads in.
std::unique_ptr<dic::Session> current_session;
dic::Session& session() {
  if (!current_session) current_session = std::make_unique<dic::Session>();
  return *current_session;
}

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A book-like image: body text of JIS words (kana and kanji, Zipf-like
// frequencies) with heading and line-break control codes, and every seventh
// sector an index page of sorted fixed-size records.
Bytes book_like_image(size_t bytes) {
  std::mt19937 rng(1);
  std::vector<std::vector<uint8_t>> words(6000);
  for (auto& w : words) {
    int chars = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < chars; ++c) {
      int kind = static_cast<int>(rng() % 10);
      uint8_t hi = kind < 4 ? 0x24 : kind < 5 ? 0x25 : static_cast<uint8_t>(0x30 + rng() % 0x20);
      uint8_t lo = static_cast<uint8_t>(0x21 + rng() % (hi < 0x30 ? 0x53 : 0x5E));
      w.push_back(hi);
      w.push_back(lo);
    }
  }
  std::vector<double> weight(words.size());
  for (size_t i = 0; i < weight.size(); ++i) weight[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<size_t> pick(weight.begin(), weight.end());

  Bytes image;
  image.reserve(bytes + 4096);
  size_t sector = 0;
  while (image.size() < bytes) {
    size_t start = image.size();
    if (sector % 7 == 6) {
      // Index page: 2-byte count, then records of a 24-byte key, a 4-byte
      // block and a 2-byte offset.
      image.push_back(0);
      image.push_back(68);
      std::vector<std::vector<uint8_t>> keys;
      for (int r = 0; r < 68; ++r) keys.push_back(words[pick(rng)]);
      std::sort(keys.begin(), keys.end());
      for (const auto& k : keys) {
        std::vector<uint8_t> key(24, 0);
        std::copy(k.begin(), k.begin() + static_cast<long>(std::min<size_t>(k.size(), 24)),
                  key.begin());
        image.insert(image.end(), key.begin(), key.end());
        uint32_t block = static_cast<uint32_t>(2 + rng() % 9000);
        for (int b = 3; b >= 0; --b) image.push_back(static_cast<uint8_t>(block >> (8 * b)));
        image.push_back(static_cast<uint8_t>(rng() % 8));
        image.push_back(static_cast<uint8_t>(rng()));
      }
      image.resize(start + 2048, 0);
    } else {
      while (image.size() < start + 2048) {
        image.insert(image.end(), {0x1F, 0x41, 0x01, 0x00});  // heading
        const auto& head = words[pick(rng)];
        image.insert(image.end(), head.begin(), head.end());
        image.insert(image.end(), {0x1F, 0x61, 0x1F, 0x0A});
        int length = 5 + static_cast<int>(rng() % 40);
        for (int w = 0; w < length; ++w) {
          const auto& word = words[pick(rng)];
          image.insert(image.end(), word.begin(), word.end());
          if (rng() % 9 == 0) image.insert(image.end(), {0x21, 0x22});  // 、
        }
        image.insert(image.end(), {0x21, 0x23, 0x1F, 0x0A});  // 。
      }
      image.resize(start + 2048);
    }
    ++sector;
  }
  image.resize(bytes);
  return image;
}

double run_timed(const std::string& command) {
  auto start = Clock::now();
  int rc = std::system(command.c_str());
  double t = seconds_since(start);
  if (rc != 0) std::fprintf(stderr, "edic_bench: `%s' failed\n", command.c_str());
  return t;
}

}  // namespace

// Every sector of the image once through a fresh cache: all misses. False
// when a read fails or a sector differs from the plain image.
bool read_every_sector(const char* image, const Bytes& plain) {
  dic::sector_cache_reset_for_test(session().book);
  dic::sector_cache_init(session().book);
  if (dic::open_source(session().book, false, image) != 0) return false;
  std::vector<unsigned char> sector(2048);
  uint32_t sectors = static_cast<uint32_t>((plain.size() + 2047) / 2048);
  for (uint32_t s = 0; s < sectors; ++s) {
    if (dic::read_sectors_cached(session().book, s, 1, sector.data()) != 0) return false;
    size_t from = static_cast<size_t>(s) * 2048, n = std::min<size_t>(2048, plain.size() - from);
    if (!std::equal(sector.begin(), sector.begin() + static_cast<long>(n),
                    plain.begin() + static_cast<long>(from)))
      return false;
  }
  return true;
}

// The real-book form: PLAIN and its EDIC image.
int real_book(const char* plain_path, const char* edic_path) {
  Bytes plain, packed;
  if (!authoring::read_file(plain_path, plain) || !authoring::read_file(edic_path, packed) ||
      plain.empty())
    return std::fprintf(stderr, "edic_bench: cannot read %s or %s\n", plain_path, edic_path), 1;
  const double mb = static_cast<double>(plain.size()) / (1024.0 * 1024.0);
  const size_t sectors = (plain.size() + 2047) / 2048;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("edic_bench_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  std::string gz = (dir / "book.gz").string(), repeated = (dir / "repeated.gz").string();
  run_timed("gzip -9 -c '" + std::string(plain_path) + "' > '" + gz + "'");
  uintmax_t gz_bytes = std::filesystem::file_size(gz);
  std::printf("book:        %s, %zu bytes, %zu sectors\n", plain_path, plain.size(), sectors);
  std::printf("size:        EDIC %zu bytes (%.1f%%), gzip -9 %ju bytes (%.1f%%)\n", packed.size(),
              100.0 * static_cast<double>(packed.size()) / static_cast<double>(plain.size()),
              gz_bytes, 100.0 * static_cast<double>(gz_bytes) / static_cast<double>(plain.size()));

  // Passes until a second has gone by (at least 5), each with a fresh cache.
  if (!read_every_sector(edic_path, plain))
    return std::fprintf(stderr, "edic_bench: the EDIC image reads wrong\n"), 1;
  int passes = 0;
  auto start = Clock::now();
  while (passes < 5 || seconds_since(start) < 1.0) {
    if (!read_every_sector(edic_path, plain))
      return std::fprintf(stderr, "edic_bench: read error\n"), 1;
    ++passes;
  }
  double edic_s = seconds_since(start) / passes;
  std::printf(
      "read EDIC:   %.2f ms a pass, %.1f MB/s, %.2f us a sector (%d passes through "
      "read_sectors_cached)\n",
      1000 * edic_s, mb / edic_s, 1e6 * edic_s / static_cast<double>(sectors), passes);
  start = Clock::now();
  for (int p = 0; p < passes; ++p) read_every_sector(plain_path, plain);
  double plain_s = seconds_since(start) / passes;
  std::printf("read plain:  %.2f ms a pass, %.1f MB/s through read_sectors_cached\n",
              1000 * plain_s, mb / plain_s);

  // gzip -dc of as many copies of the book, as one multi-member file, so that
  // one process start is spread over them.
  {
    Bytes one, all;
    authoring::read_file(gz, one);
    for (int p = 0; p < passes; ++p) all.insert(all.end(), one.begin(), one.end());
    authoring::write_file(repeated, all);
  }
  double gunzip_s = run_timed("gzip -dc '" + repeated + "' > /dev/null") / passes;
  std::printf("gzip -dc:    %.2f ms a copy, %.1f MB/s (%d copies in one run)\n", 1000 * gunzip_s,
              mb / gunzip_s, passes);
  std::printf("EDIC / gzip -dc: %.2f\n", edic_s / gunzip_s);
  std::filesystem::remove_all(dir);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3) return real_book(argv[1], argv[2]);
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 20;
  if (megabytes == 0) megabytes = 20;
  const size_t bytes = megabytes * 1024 * 1024;
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("edic_bench_" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(dir);
  std::string plain_path = (dir / "plain.img").string(), edic_path = (dir / "plain.edic").string(),
              gz_path = (dir / "plain.img.gz").string();

  Bytes plain = book_like_image(bytes);
  authoring::write_file(plain_path, plain);
  std::printf(
      "plain image: %.1f MB, %zu sectors (book-like: JIS text, every 7th sector an index page)\n",
      mb, plain.size() / 2048);

  auto start = Clock::now();
  Bytes packed = authoring::pack_edic(plain);
  double pack_s = seconds_since(start);
  authoring::write_file(edic_path, packed);
  std::printf("pack_edic:   %.2f s, %.1f ms per MB, %.2f MB/s\n", pack_s, 1000 * pack_s / mb,
              mb / pack_s);

  double gzip_s = run_timed("gzip -9 -c '" + plain_path + "' > '" + gz_path + "'");
  std::printf("gzip -9:     %.2f s, %.1f ms per MB\n", gzip_s, 1000 * gzip_s / mb);
  uintmax_t gz_bytes = std::filesystem::file_size(gz_path);
  std::printf("size:        EDIC %zu bytes (%.1f%%), gzip -9 %ju bytes (%.1f%%)\n", packed.size(),
              100.0 * static_cast<double>(packed.size()) / static_cast<double>(bytes), gz_bytes,
              100.0 * static_cast<double>(gz_bytes) / static_cast<double>(bytes));

  // Every sector once through the cache: all misses, each decoded from the file.
  dic::sector_cache_init(session().book);
  if (dic::open_source(session().book, false, edic_path.c_str()) != 0)
    return std::fprintf(stderr, "cannot open image\n"), 1;
  std::vector<unsigned char> sector(2048);
  uint32_t sectors = static_cast<uint32_t>(plain.size() / 2048);
  size_t mismatches = 0;
  start = Clock::now();
  for (uint32_t s = 0; s < sectors; ++s) {
    if (dic::read_sectors_cached(session().book, s, 1, sector.data()) != 0)
      return std::fprintf(stderr, "read error at %u\n", s), 1;
    if (!std::equal(sector.begin(), sector.end(), plain.begin() + static_cast<long>(s) * 2048))
      ++mismatches;
  }
  double read_s = seconds_since(start);
  std::printf("read EDIC:   %.2f s, %.1f MB/s through read_sectors_cached (%zu mismatches)\n",
              read_s, mb / read_s, mismatches);
  double gunzip_s = run_timed("gzip -dc '" + gz_path + "' > /dev/null");
  std::printf("gzip -dc:    %.2f s, %.1f MB/s\n", gunzip_s, mb / gunzip_s);
  start = Clock::now();
  dic::open_source(session().book, false, plain_path.c_str());
  for (uint32_t s = 0; s < sectors; ++s)
    dic::read_sectors_cached(session().book, s, 1, sector.data());
  double plain_s = seconds_since(start);
  std::printf("read plain:  %.2f s, %.1f MB/s through read_sectors_cached\n", plain_s,
              mb / plain_s);

  std::filesystem::remove_all(dir);
  return mismatches == 0 ? 0 : 1;
}
