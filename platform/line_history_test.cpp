#include "platform/line_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/charset.h"
#include "platform/process.h"
#include "platform/scripted_terminal.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LineHistory, PathFromTheEnvironment) {
  struct Case {
    const char* state;
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/st", "/home/u", "/st/dic/history"},
      {"relative", "/home/u", "/home/u/.local/state/dic/history"},
      {"", "/home/u", "/home/u/.local/state/dic/history"},
      {nullptr, "/home/u", "/home/u/.local/state/dic/history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    env_set("XDG_STATE_HOME", c.state);
    env_set("HOME", c.home);
    EXPECT_EQ(history_file_path(), c.path);
  }
}

// Lines go to the file in UTF-8, each added line written at once through a
// file of its own renamed over it: nothing else is left in the folder, which
// is made as needed, and the file is the user's alone. A second run reads
// them back.
TEST(LineHistory, WrittenAtOnceAndReadBack) {
  testing_support::TestDir dir;
  const std::string path = dir.file("state/dic/history");
  history_open(path);
  EXPECT_TRUE(history_enabled());
  EXPECT_TRUE(history_lines().empty());
  history_add("foo");
  history_add("foo");  // the newest again: not kept twice
  history_add("");
  history_add(utf8_to_sjis("日本"));
  history_add("foo");
  EXPECT_EQ(read_file(path), "foo\n日本\nfoo\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("state/dic"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  history_reset();
  EXPECT_FALSE(history_enabled());
  history_open(path);
  const std::vector<std::string> expected = {"foo", utf8_to_sjis("日本"), "foo"};
  EXPECT_EQ(history_lines(), expected);
}

// At most 1000 lines, the newest; lines another dic wrote meanwhile are
// kept; a Shift-JIS file is read as such; lines with control bytes are
// left out and long ones cut to what the prompt's line holds.
TEST(LineHistory, LimitsAndOthersLines) {
  testing_support::TestDir dir;
  const std::string path = dir.file("history");
  std::string lines;
  for (int i = 0; i < 1005; ++i) lines += "l" + std::to_string(i) + "\n";
  write_file(path, lines);
  history_open(path);
  ASSERT_EQ(history_lines().size(), kHistoryLines);
  EXPECT_EQ(history_lines().front(), "l5");
  write_file(path, lines + "other\n");
  history_add("mine");
  ASSERT_EQ(history_lines().size(), kHistoryLines);
  EXPECT_EQ(history_lines().front(), "l7");
  EXPECT_EQ(history_lines()[998], "other");
  EXPECT_EQ(history_lines()[999], "mine");

  write_file(path, "\x93\xfa\x96\x7b\nbad\x1b[31m\n" + std::string(200, 'x') + "\r\n");
  history_reset();
  history_open(path);
  const std::vector<std::string> expected = {"\x93\xfa\x96\x7b", std::string(161, 'x')};
  EXPECT_EQ(history_lines(), expected);
}

// A file that cannot be written is said once; the lines stay in memory.
TEST(LineHistory, UnwritableFileSaidOnce) {
  testing_support::TestDir dir;
  write_file(dir.file("file"), "");
  ScriptedTerminal terminal;
  history_open(dir.file("file/history"));
  history_add("one");
  history_add("two");
  EXPECT_EQ(terminal.output().err, std::string(program_invocation_short_name) + ": " +
                                       dir.file("file/history") + ": Not a directory\n");
  const std::vector<std::string> expected = {"one", "two"};
  EXPECT_EQ(history_lines(), expected);
}

}  // namespace
}  // namespace platform
