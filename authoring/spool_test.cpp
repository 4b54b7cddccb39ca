#include "authoring/spool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_dir.h"

namespace authoring {
namespace {

// The names in a folder, but . and ..
int entries_in(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
  }
  return n;
}

TEST(Spool, ReadsBackWhatWasWrittenAndLeavesNoName) {
  // Without TMPDIR the file is made beside the output, and its name goes at
  // once.
  testing_support::TestDir dir;
  const char* old = getenv("TMPDIR");
  const std::string kept = old ? old : "";
  unsetenv("TMPDIR");
  Spool spool;
  ASSERT_TRUE(spool.open(dir.path() + "/out.zip"));
  EXPECT_EQ(entries_in(dir.path()), 0);
  ASSERT_TRUE(spool.append("hello, "));
  ASSERT_TRUE(spool.append("world"));
  EXPECT_EQ(spool.size(), 12u);
  std::string got;
  struct Case {
    uint64_t at;
    size_t length;
    bool ok;
    const char* bytes;
  };
  const Case cases[] = {
      {0, 5, true, "hello"}, {7, 5, true, "world"}, {12, 0, true, ""},
      {8, 5, false, ""},     {13, 0, false, ""},    {~uint64_t{0}, 2, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spool.read(c.at, c.length, got), c.ok) << c.at << " " << c.length;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes);
    }
  }
  // A TMPDIR that is not absolute is passed over; a missing folder fails.
  setenv("TMPDIR", "relative", 1);
  EXPECT_TRUE(spool.open(dir.path() + "/out.zip"));
  EXPECT_EQ(spool.size(), 0u);
  setenv("TMPDIR", (dir.path() + "/missing").c_str(), 1);
  EXPECT_FALSE(spool.open(dir.path() + "/out.zip"));
  if (old)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// Records with keys that repeat, so that equal records meet across runs:
// whatever the run size, the records come out as a stable sort puts them.
TEST(SpoolSorter, RunsOfAnySizeMergeToAStableSort) {
  testing_support::TestDir dir;
  std::mt19937 random(28);
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) {
    // A key of a letter or two (the order), then the record's number.
    std::string record(1 + random() % 2, '\0');
    for (char& c : record) c = static_cast<char>('a' + random() % 4);
    records.push_back(record + "#" + std::to_string(i));
  }
  records.push_back("#empty key");
  const auto key = [](std::string_view r) { return r.substr(0, r.find('#')); };
  const auto before = [&key](std::string_view a, std::string_view b) { return key(a) < key(b); };
  std::vector<std::string> expected = records;
  std::stable_sort(expected.begin(), expected.end(), before);
  struct Case {
    size_t run_bytes;
    size_t min_runs;
  };
  // One record a run, a few records a run, runs across the reading buffer,
  // one run.
  const Case cases[] = {{1, records.size()}, {100, 100}, {20000, 2}, {size_t{1} << 20, 1}};
  for (const Case& c : cases) {
    SpoolSorter sorter(before, c.run_bytes);
    ASSERT_TRUE(sorter.open(dir.path() + "/out"));
    for (const std::string& r : records) ASSERT_TRUE(sorter.add(r));
    ASSERT_TRUE(sorter.finish());
    EXPECT_GE(sorter.runs(), c.min_runs) << c.run_bytes;
    std::vector<std::string> got;
    std::string record;
    while (sorter.next(record)) got.push_back(record);
    EXPECT_FALSE(sorter.failed());
    EXPECT_EQ(got, expected) << c.run_bytes;
  }
  // No record, and a record of no bytes.
  SpoolSorter empty(before, 1);
  ASSERT_TRUE(empty.open(dir.path() + "/out"));
  ASSERT_TRUE(empty.finish());
  std::string record = "left";
  EXPECT_FALSE(empty.next(record));
  SpoolSorter blank(before, 1);
  ASSERT_TRUE(blank.open(dir.path() + "/out"));
  ASSERT_TRUE(blank.add(""));
  ASSERT_TRUE(blank.add("b"));
  ASSERT_TRUE(blank.finish());
  ASSERT_TRUE(blank.next(record));
  EXPECT_EQ(record, "");
  ASSERT_TRUE(blank.next(record));
  EXPECT_EQ(record, "b");
  EXPECT_FALSE(blank.next(record));
  EXPECT_FALSE(blank.failed());
}

}  // namespace
}  // namespace authoring
