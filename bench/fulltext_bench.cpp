// Full-text benchmark on a book (the whole EDICT: build/edict.book):
//
//   fulltext_bench BOOK [QUERIES]
//
// Builds the book's full-text index into a fresh cache folder and reports
// the build time, the peak resident size, the index's size beside the size
// of the entries' text, and the latency (median and 95th percentile) of
// QUERIES searches (default 1000) of 1 to 4 characters drawn from the
// entries' text and of English words, each as dic makes it (the index
// opened, the hits and their count read). Beside it, for the same queries:
// grep -c -F over the decoded text (a file of one entry a line), and an
// FTS5 index built the usual way, with the trigram tokenizer, whose hits are
// compared with ours (it finds nothing for queries under three characters).
// Run it on two cores: taskset -c 0,1 build/fulltext_bench build/edict.book
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "book/registry.h"
#include "book/sector_cache.h"
#include "codec/utf8.h"
#include "control/fulltext.h"
#include "control/session.h"
#include "platform/fulltext_index.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peak_rss_kb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Figures {
  double median = 0, p95 = 0;
};

Figures percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

// The characters of a text, as UTF-8 pieces.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < text.size();) {
    const size_t n = codec::read_utf8_char(std::string_view(text).substr(pos)).length;
    if (n == 0) {
      ++pos;
      continue;
    }
    out.push_back(text.substr(pos, n));
    pos += n;
  }
  return out;
}

// grep -c -F QUERY FILE, run without a shell; the count it printed.
long grep_count(const std::string& query, const std::string& file) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    execlp("grep", "grep", "-c", "-F", "-e", query.c_str(), file.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  char buffer[64] = {};
  const ssize_t n = read(pipefd[0], buffer, sizeof buffer - 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 ? std::atol(buffer) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fulltext_bench BOOK [QUERIES]\n");
    return 2;
  }
  const int query_count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string work =
      std::filesystem::temp_directory_path() / ("fulltext_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  setenv("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);

  dic::Session session;
  if (dic::sector_cache_init(session.book) != 0 ||
      dic::register_dictionary(session.registry, dic::kKindFile, argv[1], "bench", 0, 0, 0) != 0 ||
      dic::select_dictionary(session, 1, nullptr) != 0) {
    std::fprintf(stderr, "fulltext_bench: cannot open %s\n", argv[1]);
    return 1;
  }

  const long rss_before = peak_rss_kb();
  std::string error;
  auto start = Clock::now();
  if (!dic::ensure_fulltext_index(session, false, error)) {
    std::fprintf(stderr, "fulltext_bench: %s\n", error.c_str());
    return 1;
  }
  const double build_ms = ms_since(start);
  const long rss_after = peak_rss_kb();
  std::string index, identity;
  dic::fulltext_target(session, index, identity, error);
  const auto index_size = std::filesystem::file_size(index);

  // The entries' text, one entry a line, for grep, the trigram index and
  // the queries.
  const std::vector<dic::Hit> entries = dic::all_entries(session);
  std::vector<std::string> texts;
  size_t text_size = 0;
  for (const dic::Hit& hit : entries) {
    texts.push_back(dic::entry_text(session, hit));
    text_size += texts.back().size();
  }
  const std::string text_file = work + "/text.txt";
  {
    std::ofstream out(text_file);
    for (std::string t : texts) {
      std::replace(t.begin(), t.end(), '\n', ' ');
      out << t << '\n';
    }
  }

  // The trigram index, built the usual way.
  const std::string trigram = work + "/trigram.db";
  sqlite3* db = nullptr;
  sqlite3_open(trigram.c_str(), &db);
  start = Clock::now();
  sqlite3_exec(db,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
               "CREATE VIRTUAL TABLE t USING fts5(text, tokenize='trigram');",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(text) VALUES (?1)", -1, &insert, nullptr);
  for (const std::string& t : texts) {
    sqlite3_reset(insert);
    sqlite3_bind_text(insert, 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    sqlite3_step(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  const double trigram_ms = ms_since(start);
  const auto trigram_size = std::filesystem::file_size(trigram);

  // The queries: 1 to 4 characters of Japanese text from a random entry,
  // and English words.
  std::mt19937 random(24);
  std::vector<std::string> queries;
  while (static_cast<int>(queries.size()) < query_count) {
    const std::string& t = texts[random() % texts.size()];
    if (queries.size() % 5 == 4) {
      // A word of the glosses.
      std::vector<std::string> words;
      std::string w;
      for (char c : t) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          w += c;
        } else {
          if (w.size() >= 3) words.push_back(w);
          w.clear();
        }
      }
      if (!words.empty()) queries.push_back(words[random() % words.size()]);
      continue;
    }
    const std::vector<std::string> chars = characters(t);
    const size_t length = 1 + queries.size() % 4;
    if (chars.size() < length + 1) continue;
    const size_t at = random() % (chars.size() - length);
    std::string q;
    bool japanese = true;
    for (size_t i = 0; i < length; ++i) {
      japanese = japanese && chars[at + i].size() == 3;
      q += chars[at + i];
    }
    if (japanese) queries.push_back(q);
  }

  std::vector<double> ours, trigrams;
  size_t trigram_misses = 0, short_queries = 0;
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE t MATCH ?1", -1, &count, nullptr);
  for (const std::string& q : queries) {
    platform::FulltextResult result;
    start = Clock::now();
    if (!platform::fulltext_search(index, q, dic::kMaxHits, result, error))
      std::fprintf(stderr, "fulltext_bench: %s: %s\n", q.c_str(), error.c_str());
    ours.push_back(ms_since(start));
    const std::string quoted = "\"" + q + "\"";
    sqlite3_reset(count);
    sqlite3_bind_text(count, 1, quoted.data(), static_cast<int>(quoted.size()), SQLITE_STATIC);
    start = Clock::now();
    const long found = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    trigrams.push_back(ms_since(start));
    if (characters(q).size() < 3) {
      ++short_queries;
      if (found < static_cast<long>(result.total)) ++trigram_misses;
    }
  }
  sqlite3_finalize(count);
  sqlite3_close(db);

  // grep over the text file, for the first 100 queries (a process each).
  std::vector<double> greps;
  for (size_t i = 0; i < queries.size() && i < 100; ++i) {
    start = Clock::now();
    grep_count(queries[i], text_file);
    greps.push_back(ms_since(start));
  }

  const Figures o = percentiles(ours), t = percentiles(trigrams), g = percentiles(greps);
  std::printf("entries %zu, text %.1f MB\n", entries.size(), text_size / 1e6);
  std::printf("build %.2f s, peak RSS %.1f MB (%.1f MB before the build)\n", build_ms / 1000,
              rss_after / 1024.0, rss_before / 1024.0);
  std::printf("index %.1f MB = %.2f x the text\n", index_size / 1e6,
              static_cast<double>(index_size) / static_cast<double>(text_size));
  std::printf("trigram index: build %.2f s, %.1f MB = %.2f x the text\n", trigram_ms / 1000,
              trigram_size / 1e6,
              static_cast<double>(trigram_size) / static_cast<double>(text_size));
  std::printf(
      "%zu queries: ours median %.2f ms p95 %.2f ms; trigram count median %.2f ms p95 %.2f ms\n",
      queries.size(), o.median, o.p95, t.median, t.p95);
  std::printf("grep -c over the text (%zu queries): median %.2f ms p95 %.2f ms\n", greps.size(),
              g.median, g.p95);
  std::printf("queries of 1-2 characters: %zu, trigram found fewer entries for %zu\n",
              short_queries, trigram_misses);
  std::filesystem::remove_all(work);
  return 0;
}
