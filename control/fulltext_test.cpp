#include "control/fulltext.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "codec/fulltext_tokens.h"
#include "control/session.h"
#include "platform/fulltext_index.h"
#include "tests/concat.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

using testing_support::concat;

// Entries of every kind the queries reach: kana and katakana, kanji runs,
// full-width and ASCII Latin in both cases, signs.
constexpr char kEdict[] =
    "？？？ /EDICT, full-text test/\n"
    "水 [みず] /(n) water/\n"
    "飲み水 [のみみず] /(n) drinking water/\n"
    "水を飲む [みずをのむ] /(exp) to drink water/\n"
    "ミズ [ミズ] /(n) Mizu (a name)/\n"
    "ＷＡＴＥＲ [ウォーター] /(n) WATER (full-width)/\n"
    "日本語 [にほんご] /(n) Japanese language/\n"
    "日本 [にほん] /(n) Japan/\n"
    "本日 [ほんじつ] /(n) today/\n"
    "関する [かんする] /(v) 〜に関する: concerning/\n"
    "水曜日 [すいようび] /(n) (1) Wednesday/day of water/(2) drinking day/\n";

std::string write_book(const testing_support::TestDir& dir, const std::string& text) {
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  EXPECT_EQ(authoring::add_edict_to_book(text, book, stats, error), 0) << error;
  const std::vector<uint8_t> bytes = book.build();
  const std::string path = dir.file("book");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

void open_book(Session& s, const std::string& path) {
  ASSERT_EQ(sector_cache_init(s.book), 0);
  ASSERT_EQ(register_dictionary(s.registry, kKindFile, path.c_str(), "fulltext", 0, 0, 0), 0);
  ASSERT_EQ(select_dictionary(s, 1, nullptr), 0);
}

// The entries whose text holds every part of the query, found by reading
// every entry: a part matches where its tokens follow one another in the
// entry's.
std::vector<Hit> brute_force(Session& s, const std::string& query) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  for (char c : query) {
    if (c == '"' || (!quoted && c == ' ')) {
      if (c == '"') quoted = !quoted;
      if (!part.empty()) parts.push_back(concat({" ", codec::fulltext_token_string(part)}));
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(concat({" ", codec::fulltext_token_string(part)}));
  std::vector<Hit> hits;
  for (const Hit& hit : all_entries(s)) {
    const std::string tokens = concat({" ", codec::fulltext_token_string(entry_text(s, hit))});
    bool all = true;
    for (const std::string& p : parts)
      all = all && (p == " " || tokens.find(p) != std::string::npos);
    if (all) hits.push_back(hit);
  }
  return hits;
}

struct Cache {
  testing_support::TestDir dir;
  Cache() { setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1); }
  ~Cache() { unsetenv("XDG_CACHE_HOME"); }
  size_t files() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.file("cache"), ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      n += it->is_regular_file();
    return n;
  }
};

TEST(Fulltext, FindsWhatReadingEveryEntryFinds) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, kEdict);
  Session& s = session();
  open_book(s, path);
  ASSERT_EQ(all_entries(s).size(), 10u);

  struct Case {
    const char* query;
    size_t count;  // the hits a reader of the entries counts
  };
  const Case cases[] = {
      {"水", 4},    // one kanji, in every entry holding it
      {"日本", 2},  // two kanji: 日本 and 日本語, not 本日
      {"本日", 1},
      {"みず", 4},      // kana, in the readings and in ミズ
      {"ミズ", 4},      // katakana as hiragana
      {"ｍｉｚｕ", 1},  // full-width Latin and case
      {"water", 5},     // ASCII and the full-width ＷＡＴＥＲ
      {"WATER", 5},
      {"drinking water", 2},          // every word, anywhere
      {"\"drinking water\"", 1},      // a phrase
      {"\"water (2) drinking\"", 1},  // across a line break
      {"\"Wednesday day\"", 0},       // glosses are joined by a sign
      {"\"drinking day water\"", 0},
      {"〜に関する", 1},  // signs are tokens too
      {"に関す", 1},
      {"(n)", 8},
      {"\"(n) water\"", 2},
      {"水を飲む飲み水を飲む水曜日日本語本日関する水を飲む", 0},  // longer than any entry
  };
  for (const Case& c : cases) {
    SearchResult result;
    std::string error;
    ASSERT_TRUE(fulltext_search_line(s, c.query, result, error)) << c.query << ": " << error;
    std::vector<Hit> got = result.hits;
    std::sort(got.begin(), got.end(), hit_before);
    EXPECT_EQ(got, brute_force(s, c.query)) << c.query;
    EXPECT_EQ(got.size(), c.count) << c.query;
    EXPECT_EQ(result.count, static_cast<int>(result.hits.size())) << c.query;
  }
}

TEST(Fulltext, RefusesQueriesWithAClearMessage) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, kEdict);
  Session& s = session();
  open_book(s, path);
  struct Case {
    std::string query;
    const char* message;
  };
  const Case cases[] = {
      {"", "nothing to search for"},       {"   \"\" ", "nothing to search for"},
      {"wa\x01ter", "control characters"}, {"\x1b[2J", "control characters"},
      {"wa\xFFter", "not valid text"},     {"\xE6\xB0", "not valid text"},
  };
  for (const Case& c : cases) {
    SearchResult result;
    std::string error;
    EXPECT_FALSE(fulltext_search_line(s, c.query, result, error))
        << testing::PrintToString(c.query);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(result.hits.empty());
  }
  // Nothing was built for a refused query.
  EXPECT_EQ(cache.files(), 0u);
}

TEST(Fulltext, AChangedBookIsIndexedAgain) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  std::string path = write_book(cache.dir, kEdict);
  SearchResult result;
  std::string error;
  {
    Session s;
    open_book(s, path);
    ASSERT_TRUE(fulltext_search_line(s, "sunflower", result, error)) << error;
    EXPECT_EQ(result.count, 0);
  }
  // The same size and time stamp are not trusted alone: the first blocks
  // are hashed too, and a rewrite changes the time stamp.
  path = write_book(cache.dir, std::string(kEdict) + "向日葵 [ひまわり] /(n) sunflower/\n");
  Session s;
  open_book(s, path);
  ASSERT_TRUE(fulltext_search_line(s, "sunflower", result, error)) << error;
  EXPECT_EQ(result.count, 1);
  std::string index, identity;
  ASSERT_TRUE(fulltext_target(s, index, identity, error));
  EXPECT_TRUE(platform::fulltext_index_ready(index, identity));
}

TEST(Fulltext, AnUnwritableCacheLeavesNothingAndSaysSo) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, kEdict);
  // The cache folder's place is taken by a file: no folder can be made
  // there, whoever runs the test.
  std::ofstream(cache.dir.file("cache")) << "not a folder";
  Session& s = session();
  open_book(s, path);
  SearchResult result;
  std::string error;
  EXPECT_FALSE(fulltext_search_line(s, "water", result, error));
  EXPECT_NE(error.find("cache folder"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_regular_file(cache.dir.file("cache")));
  // The index search still works.
  EXPECT_GT(search_line(s.search, "water").count, 0);
}

TEST(Fulltext, TwoBuildersAtOnceLeaveOneGoodIndex) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, kEdict);
  int counts[2] = {-1, -1};
  bool ok[2] = {};
  auto run = [&](int t) {
    Session s;
    open_book(s, path);
    SearchResult result;
    std::string error;
    ok[t] =
        ensure_fulltext_index(s, false, error) && fulltext_search_line(s, "water", result, error);
    counts[t] = result.count;
  };
  std::thread first(run, 0);
  std::thread second(run, 1);
  first.join();
  second.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], 5);
  // One index, no temporary file left.
  EXPECT_EQ(cache.files(), 1u);
}

// A book of n entries that all hold "common", each also its own number.
std::string numbered_edict(int n) {
  std::string text = "？？？ /EDICT, counted/\n";
  for (int i = 0; i < n; ++i)
    text += "語" + std::to_string(i) + " [ご] /(n) common entry " + std::to_string(i) + "/\n";
  return text;
}

TEST(Fulltext, CountsEveryMatchPastTheHitsShown) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  struct Case {
    int entries;  // below the ranked matches, and past them
  };
  for (const Case c : {Case{350}, Case{static_cast<int>(platform::kFulltextRanked) + 150}}) {
    Cache cache;
    const std::string path = write_book(cache.dir, numbered_edict(c.entries));
    Session s;
    open_book(s, path);
    SearchResult result;
    std::string error;
    ASSERT_TRUE(fulltext_search_line(s, "common", result, error)) << error;
    EXPECT_EQ(result.total, c.entries);
    ASSERT_EQ(result.count, kMaxHits);
    // The hits shown are matches, each once.
    std::vector<Hit> hits = result.hits;
    std::sort(hits.begin(), hits.end(), hit_before);
    EXPECT_EQ(std::unique(hits.begin(), hits.end()), hits.end());
    const std::vector<Hit> all = all_entries(s);
    for (const Hit& h : hits)
      EXPECT_TRUE(std::binary_search(all.begin(), all.end(), h, hit_before));
    // A query of few matches counts just them; the last entry's position
    // is read back from the end of the index.
    const std::string last = "\"entry " + std::to_string(c.entries - 1) + "\"";
    ASSERT_TRUE(fulltext_search_line(s, last, result, error)) << error;
    EXPECT_EQ(result.total, 1);
    ASSERT_EQ(result.count, 1);
    EXPECT_EQ(result.hits[0], all.back());
  }
}

TEST(Fulltext, ANewIndexRemovesOnlyTheOlderIndexesOfItsBook) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, kEdict);
  testing_support::TestDir other_dir;
  const std::string other = write_book(other_dir, kEdict);
  std::string index, other_index, identity, error;
  SearchResult result;
  {
    Session s;
    open_book(s, other);
    ASSERT_TRUE(fulltext_search_line(s, "water", result, error)) << error;
    ASSERT_TRUE(fulltext_target(s, other_index, identity, error));
  }
  {
    Session s;
    open_book(s, path);
    ASSERT_TRUE(fulltext_search_line(s, "water", result, error)) << error;
    ASSERT_TRUE(fulltext_target(s, index, identity, error));
  }
  // Files of the folder that are no older index of the book: a build under
  // way, a file of the user's.
  const std::string building = index + ".a1b2c3", notes = cache.dir.file("cache/dic/notes.db");
  std::ofstream(building) << "x";
  std::ofstream(notes) << "x";
  write_book(cache.dir, std::string(kEdict) + "向日葵 [ひまわり] /(n) sunflower/\n");
  Session s;
  open_book(s, path);
  ASSERT_TRUE(fulltext_search_line(s, "sunflower", result, error)) << error;
  EXPECT_EQ(result.count, 1);
  std::string new_index;
  ASSERT_TRUE(fulltext_target(s, new_index, identity, error));
  EXPECT_NE(new_index, index);
  EXPECT_FALSE(std::filesystem::exists(index));
  for (const std::string& kept : {new_index, other_index, building, notes})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_EQ(cache.files(), 4u);
}

TEST(Fulltext, AFullDiscLeavesNothingAndSaysWhy) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  Cache cache;
  const std::string path = write_book(cache.dir, numbered_edict(400));
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // In a child, whose files may not grow past 10000 bytes: a write past it
  // fails as on a full disc (the signal it sends is ignored).
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    setrlimit(RLIMIT_FSIZE, &limit);
    Session s;
    open_book(s, path);
    std::string error;
    const bool built = ensure_fulltext_index(s, false, error);
    const std::string said = (built ? "built" : "failed: ") + error;
    const ssize_t written = write(pipefd[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(pipefd[1]);
  std::string said;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
  close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(said.rfind("failed: cannot write the full-text index", 0), 0u) << said;
  // The reason: the file may not grow.
  EXPECT_NE(said.find(std::strerror(EFBIG)), std::string::npos) << said;
  EXPECT_EQ(cache.files(), 0u);
  // Without the limit the same build succeeds.
  Session& s = session();
  open_book(s, path);
  SearchResult result;
  std::string error;
  ASSERT_TRUE(fulltext_search_line(s, "common", result, error)) << error;
  EXPECT_EQ(result.total, 400);
}

TEST(Fulltext, ADamagedIndexIsSaidOrBuiltAgain) {
  if (!platform::fulltext_available()) GTEST_SKIP() << "built without SQLite";
  enum class Damage { truncated, overwritten, garbage };
  for (const Damage damage : {Damage::truncated, Damage::overwritten, Damage::garbage}) {
    Cache cache;
    const std::string path = write_book(cache.dir, numbered_edict(2000));
    std::string index, identity, error;
    SearchResult result;
    {
      Session s;
      open_book(s, path);
      ASSERT_TRUE(fulltext_search_line(s, "common", result, error)) << error;
      ASSERT_TRUE(fulltext_target(s, index, identity, error));
    }
    const auto size = std::filesystem::file_size(index);
    if (damage == Damage::truncated) {
      std::filesystem::resize_file(index, size / 2);
    } else {
      std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
      const size_t from = damage == Damage::garbage ? 0 : size / 3;
      f.seekp(static_cast<std::streamoff>(from));
      const std::string bytes(size / 3, '\xA5');
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Every search ends with hits or a message, never worse; an index whose
    // identity cannot be read is built anew.
    Session s;
    open_book(s, path);
    for (const char* query : {"common", "\"entry 1999\"", "語"}) {
      error.clear();
      const bool ok = fulltext_search_line(s, query, result, error);
      if (damage == Damage::garbage) {
        EXPECT_TRUE(ok) << query << ": " << error;
      }
      if (!ok) {
        EXPECT_NE(error.find("full-text index"), std::string::npos) << error;
      }
      EXPECT_LE(result.count, kMaxHits);
    }
  }
}

}  // namespace
}  // namespace dic
