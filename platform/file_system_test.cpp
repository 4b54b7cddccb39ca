#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/test_dir.h"

namespace platform {
namespace {

// Each kind of path that can stand where a file is looked for, and what
// why_not_a_file says of it.
TEST(WhyNotAFileTest, SaysWhatStandsInPlaceOfAFile) {
  testing_support::TestDir dir;
  std::ofstream(dir.file("file")) << "x\n";
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", dir.file("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("dir", dir.file("to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("../gone.conf", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
  struct Case {
    const char* name;
    std::string why;
  };
  const Case cases[] = {
      {"file", ""},
      {"to-file", ""},
      {"missing", ""},
      {"missing/dic.conf", ""},
      {"file/dic.conf", ""},  // a file where a directory would be: nothing there
      {"dir", "it is a directory, not a file"},
      {"to-dir", "it is a directory, not a file"},
      {"fifo", "it is a FIFO, not a file"},
      {"dangling", "it is a link to ../gone.conf, which does not exist"},
      {"loop", "it cannot be read: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(why_not_a_file(dir.file(c.name).c_str()), c.why);
  }
  EXPECT_EQ(why_not_a_file("/dev/null"), "it is a device, not a file");
}

}  // namespace
}  // namespace platform
