#include "authoring/spool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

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

}  // namespace
}  // namespace authoring
