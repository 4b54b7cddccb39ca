// Search benchmark: exact searches of random EDICT headwords in books of
// EDICT, beside SQLite looking up the same headwords in an indexed table of
// the same dictionary, in the same run.
//
//   search_bench EDICT BOOK...
//
// EDICT is an EDICT file (EUC-JP, e.g. /usr/share/edict/edict); each BOOK is
// a book file made of it (FreePWING: tests/freepwing_edict/build.sh OUT
// EDICT all; dicbook: dicbook edict EDICT BOOK). 1000 headwords are drawn
// with a fixed seed from the lines whose headword can be typed as one
// keyword and that hold no JIS X 0212 character (which FreePWING leaves
// out). For each book every headword is searched exactly (search_line)
// twice: "cold", with the sector cache emptied before the keyword, so every
// block comes from the image (the file itself stays in the system's page
// cache), and "warm", right after, with its blocks in the cache. Reported per
// keyword: microseconds, the blocks the walk read (descent and leaf pages) and
// the sector reads that reached the image. SQLite gets a table of the same
// lines (headword, reading, gloss) with an index on the headword, in a
// database file; cold runs after sqlite3_db_release_memory, warm right after.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "control/session.h"
#include "platform/console.h"
#include "platform/sector_source.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"

#ifdef DIC_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// The session the benchmark searches and shows in; renew_session starts a
// new one.
std::unique_ptr<dic::Session> current_session;
dic::Session& session() {
  if (!current_session) current_session = std::make_unique<dic::Session>();
  return *current_session;
}
void renew_session() { current_session = std::make_unique<dic::Session>(); }

using Clock = std::chrono::steady_clock;

struct Line {
  std::string headword_euc, reading_euc, gloss;
  bool jis_x_0212 = false;  // holds JIS X 0212 characters, which FreePWING does not take
};

// EDICT lines "HEADWORD [READING] /GLOSS/.../"; the file's own first line and
// anything else not of that form are left out.
std::vector<Line> read_edict(const char* path) {
  std::vector<Line> lines;
  std::ifstream in(path, std::ios::binary);
  std::string s;
  while (std::getline(in, s)) {
    const size_t space = s.find(' ');
    if (space == std::string::npos || s.compare(0, 2, "\xA1\xA9") == 0) continue;
    Line l;
    l.headword_euc = s.substr(0, space);
    size_t at = space + 1;
    if (s.compare(at, 1, "[") == 0) {
      const size_t close = s.find("] ", at);
      if (close == std::string::npos) continue;
      l.reading_euc = s.substr(at + 1, close - at - 1);
      at = close + 2;
    }
    if (s.compare(at, 1, "/") != 0) continue;
    l.gloss = s.substr(at);
    l.jis_x_0212 = s.find('\x8f') != std::string::npos;
    lines.push_back(l);
  }
  return lines;
}

// EUC-JP of JIS X 0208 characters to Shift-JIS; empty when the word holds
// anything else, or a character with a role in keys (blanks, ＝ ＋ ＠ ＊ ～ ：,
// ‐), or is longer than a key.
std::string typeable_sjis(const std::string& euc) {
  if (euc.empty() || euc.size() % 2 || euc.size() > 160) return "";
  std::string out;
  for (size_t i = 0; i < euc.size(); i += 2) {
    const int hi = static_cast<unsigned char>(euc[i]) - 0x80,
              lo = static_cast<unsigned char>(euc[i + 1]) - 0x80;
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return "";
    const int c = hi << 8 | lo;
    if (c == 0x2121 || c == 0x2161 || c == 0x215C || c == 0x2177 || c == 0x2176 || c == 0x2141 ||
        c == 0x2127 || c == 0x213E || (c >= 0x2341 && c <= 0x237A) || (c >= 0x2330 && c <= 0x2339))
      return "";
    const int s1 = (hi - 0x21) / 2 + (hi <= 0x5E ? 0x81 : 0xC1);
    const int s2 = (hi & 1) ? lo + 0x1F + (lo >= 0x60 ? 1 : 0) : lo + 0x7E;
    out += static_cast<char>(s1);
    out += static_cast<char>(s2);
  }
  return out;
}

// Counts the reads that reach the image.
class CountingSource : public platform::SectorSource {
 public:
  explicit CountingSource(std::unique_ptr<platform::SectorSource> inner)
      : inner_(std::move(inner)) {}
  long read_at(uint64_t offset, unsigned char* buffer, size_t length) override {
    ++reads;
    return inner_->read_at(offset, buffer, length);
  }
  long reads = 0;

 private:
  std::unique_ptr<platform::SectorSource> inner_;
};

void empty_sector_cache() { dic::sector_cache_forget_sectors(session().book); }

struct Figures {
  double us = 0, blocks = 0, image_reads = 0;
  int found = 0, ambiguous = 0;
};

void print(const char* what, const Figures& f, int n) {
  std::printf(
      "  %-6s %9.2f us/keyword  %5.2f blocks/keyword  %5.2f image reads/keyword  found %d/%d", what,
      f.us / n, f.blocks / n, f.image_reads / n, f.found, n);
  if (f.ambiguous) std::printf(" (%d ambiguous)", f.ambiguous);
  std::printf("\n");
}

void bench_book(const char* path, const std::vector<std::string>& keys) {
  std::printf("book %s\n", path);
  renew_session();
  dic::sector_cache_init(session().book);
  if (dic::open_source(session().book, false, path) != 0 ||
      dic::load_index_table(session().search) != 0) {
    std::printf("  cannot open the book\n");
    return;
  }
  auto counting = std::make_unique<CountingSource>(std::move(session().book.sector_reader.source));
  CountingSource* counter = counting.get();
  session().book.sector_reader.source = std::move(counting);

  platform::CapturedOutput quiet;  // the count lines of multi-keyword searches, if any
  platform::begin_capture(&quiet);
  Figures cold, warm;
  std::map<int, int> indexes;  // keywords by the index type searched
  for (const std::string& key : keys) {
    for (Figures* f : {&cold, &warm}) {
      if (f == &cold) empty_sector_cache();
      const long reads_before = counter->reads;
      const auto start = Clock::now();
      const int n = dic::search_line(session().search, key.c_str()).count;
      f->us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      f->blocks += session().search.index_search.pages_read;
      f->image_reads += static_cast<double>(counter->reads - reads_before);
      if (n > 0 && !session().search.index_search.ambiguous) ++f->found;
      if (session().search.index_search.ambiguous) ++f->ambiguous;
    }
    const dic::IndexEntry* e = dic::chosen_index(session().search);
    ++indexes[e ? e->type : -1];
  }
  platform::end_capture();
  std::printf("  keywords by index:");
  for (const auto& [type, n] : indexes) {
    if (type < 0)
      std::printf(" none %d", n);
    else
      std::printf(" %02xh %d", type, n);
  }
  std::printf("\n");
  print("cold", cold, static_cast<int>(keys.size()));
  print("warm", warm, static_cast<int>(keys.size()));
}

#ifdef DIC_HAVE_SQLITE
void bench_sqlite(const std::vector<Line>& lines, const std::vector<std::string>& keys_euc) {
  const std::string db_path = (std::filesystem::temp_directory_path() /
                               ("search_bench_" + std::to_string(std::random_device()()) + ".db"))
                                  .string();
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    std::printf("sqlite: cannot open %s\n", db_path.c_str());
    return;
  }
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE edict(headword BLOB, reading BLOB, gloss BLOB)", nullptr, nullptr,
               nullptr);
  const auto load_start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO edict VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (const Line& l : lines) {
    sqlite3_bind_blob(insert, 1, l.headword_euc.data(), static_cast<int>(l.headword_euc.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, l.reading_euc.data(), static_cast<int>(l.reading_euc.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, l.gloss.data(), static_cast<int>(l.gloss.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT; CREATE INDEX edict_headword ON edict(headword);", nullptr, nullptr,
               nullptr);
  std::printf("sqlite %s (%zu rows, indexed on the headword; loaded in %.1f s)\n",
              sqlite3_libversion(), lines.size(),
              std::chrono::duration<double>(Clock::now() - load_start).count());

  sqlite3_stmt* lookup = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM edict WHERE headword = ?", -1, &lookup, nullptr);
  Figures cold, warm;
  for (const std::string& key : keys_euc) {
    for (Figures* f : {&cold, &warm}) {
      if (f == &cold) sqlite3_db_release_memory(db);
      int misses_before = 0, hw = 0;
      sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses_before, &hw, 0);
      const auto start = Clock::now();
      sqlite3_bind_blob(lookup, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      int rows = 0;
      while (sqlite3_step(lookup) == SQLITE_ROW) ++rows;
      sqlite3_reset(lookup);
      f->us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      int misses = 0;
      sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &hw, 0);
      f->image_reads += misses - misses_before;
      if (rows > 0) ++f->found;
    }
  }
  sqlite3_finalize(lookup);
  sqlite3_close(db);
  std::filesystem::remove(db_path);
  std::printf("  (blocks: the pages SQLite read into its cache)\n");
  Figures c = cold, w = warm;
  c.blocks = c.image_reads;
  w.blocks = w.image_reads;
  print("cold", c, static_cast<int>(keys_euc.size()));
  print("warm", w, static_cast<int>(keys_euc.size()));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_bench EDICT BOOK...\n");
    return 2;
  }
  const std::vector<Line> lines = read_edict(argv[1]);
  std::vector<size_t> typeable;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].jis_x_0212 && !typeable_sjis(lines[i].headword_euc).empty())
      typeable.push_back(i);
  if (typeable.empty()) {
    std::fprintf(stderr, "search_bench: no headwords in %s\n", argv[1]);
    return 1;
  }
  std::mt19937 rng(20261220);
  std::vector<std::string> keys, keys_euc;
  for (int i = 0; i < 1000; ++i) {
    const Line& l = lines[typeable[rng() % typeable.size()]];
    keys.push_back(typeable_sjis(l.headword_euc));
    keys_euc.push_back(l.headword_euc);
  }
  std::printf("%zu EDICT lines, %zu headwords that can be typed; 1000 drawn\n", lines.size(),
              typeable.size());
  dic::sector_cache_init(session().book);
  for (int i = 2; i < argc; ++i) bench_book(argv[i], keys);
#ifdef DIC_HAVE_SQLITE
  bench_sqlite(lines, keys_euc);
#else
  std::printf("sqlite: not built (libsqlite3-dev missing)\n");
#endif
  return 0;
}
