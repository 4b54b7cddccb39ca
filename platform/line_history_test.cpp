#include "platform/line_history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/charset.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

using testing_support::concat;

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
  for (int i = 0; i < 1005; ++i) lines += concat({"l", std::to_string(i), "\n"});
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

// What the test says dic says once about the history file.
std::string said(const std::string& path, const std::string& reason) {
  return std::string(program_invocation_short_name) + ": " + path + ": " + reason + "\n";
}

// A file that could not be written takes the lines it missed with the next
// line that can be written.
TEST(LineHistory, LinesKeptUntilTheFileTakesThem) {
  testing_support::TestDir dir;
  write_file(dir.file("state"), "");
  const std::string path = dir.file("state/history");
  ScriptedTerminal terminal;
  history_open(path);
  history_add("one");
  history_add("two");
  ASSERT_EQ(terminal.output().err, said(path, "Not a directory"));
  std::filesystem::remove(dir.file("state"));
  history_add("three");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n");
  history_add("four");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\nfour\n");
  const std::vector<std::string> expected = {"one", "two", "three", "four"};
  EXPECT_EQ(history_lines(), expected);
  EXPECT_EQ(terminal.output().err, said(path, "Not a directory"));
}

// Anything but a regular file at the path is never read nor replaced, and
// the open does not wait for a FIFO's writer: said once, the lines kept in
// memory.
TEST(LineHistory, OnlyARegularFileReadOrReplaced) {
  struct Case {
    const char* name;
    std::filesystem::file_type type;
    const char* reason;
  };
  const Case cases[] = {
      {"fifo", std::filesystem::file_type::fifo, "Not a regular file"},
      {"device", std::filesystem::file_type::character, "Not a regular file"},
      {"folder", std::filesystem::file_type::directory, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history_reset();
    testing_support::TestDir dir;
    const std::string path = dir.file("history");
    switch (c.type) {
      case std::filesystem::file_type::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case std::filesystem::file_type::character:
        std::filesystem::create_symlink("/dev/null", path);
        break;
      default:
        std::filesystem::create_directory(path);
        write_file(path + "/old", "old\n");
    }
    ScriptedTerminal terminal;
    // Were an open to wait for a writer, this one would end the wait: the
    // case then fails on what was read rather than hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      while (c.type == std::filesystem::file_type::fifo && !done) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    history_open(path);
    history_add("one");
    history_add("two");
    done = true;
    writer.join();
    EXPECT_EQ(terminal.output().err, said(path, c.reason));
    const std::vector<std::string> expected = {"one", "two"};
    EXPECT_EQ(history_lines(), expected);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(),
              c.type == std::filesystem::file_type::character ? std::filesystem::file_type::symlink
                                                              : c.type);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"history"});
  }
}

// Of a file longer than what is read of it, its end: the newest lines. The
// cut falls inside a UTF-8 character, which must not make the rest read as
// Shift-JIS. The next line written keeps them.
TEST(LineHistory, LongFileReadFromItsEnd) {
  testing_support::TestDir dir;
  const std::string path = dir.file("history");
  const std::string kanji = "日";  // three bytes in UTF-8
  std::string head;
  for (int i = 0; head.size() < (size_t{4} << 20); ++i) head += "old" + std::to_string(i) + "\n";
  head += kanji.substr(0, 1);
  // The last kTextFileLimit bytes: the rest of that character's line, a
  // filler line, then numbered lines.
  std::string tail = kanji.substr(1) + "cut\n";
  const auto numbered = [](size_t i) {
    char line[32];
    std::snprintf(line, sizeof line, "新%07zu", i);
    return std::string(line);
  };
  const size_t line_bytes = numbered(0).size() + 1;
  const size_t count = (kTextFileLimit - tail.size() - 16) / line_bytes;
  tail += std::string(kTextFileLimit - tail.size() - count * line_bytes - 1, 'f') + "\n";
  for (size_t i = 0; i < count; ++i) tail += numbered(i) + "\n";
  ASSERT_EQ(tail.size(), kTextFileLimit);
  write_file(path, head + tail);

  history_open(path);
  ASSERT_EQ(history_lines().size(), kHistoryLines);
  EXPECT_EQ(history_lines().front(), utf8_to_sjis(numbered(count - kHistoryLines)));
  EXPECT_EQ(history_lines().back(), utf8_to_sjis(numbered(count - 1)));
  history_add("mine");
  std::string expected;
  for (size_t i = count - kHistoryLines + 1; i < count; ++i) expected += numbered(i) + "\n";
  EXPECT_EQ(read_file(path), expected + "mine\n");
}

// One dic at a time reads, merges and renames the file, under a lock on its
// folder: a dic waits while another writes, and keeps what that one wrote.
// One that holds the lock too long is not waited for without end: the line
// is then kept in memory and written with the next.
TEST(LineHistory, WritersTakeTurns) {
  testing_support::TestDir dir;
  const std::string path = dir.file("history");
  write_file(path, "first\n");
  ScriptedTerminal terminal;
  history_open(path);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);

  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  std::thread other([&] {
    // Another dic's write, a while after this one started to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    write_file(path + ".other", "first\nother\n");
    std::filesystem::rename(path + ".other", path);
    ::flock(folder, LOCK_UN);
  });
  history_add("mine");
  other.join();
  EXPECT_EQ(read_file(path), "first\nother\nmine\n");

  ASSERT_EQ(::flock(folder, LOCK_EX), 0);
  history_add("held");
  EXPECT_EQ(terminal.output().err, said(path, "Locked by another dic"));
  EXPECT_EQ(read_file(path), "first\nother\nmine\n");
  const std::vector<std::string> in_memory = {"first", "other", "mine", "held"};
  EXPECT_EQ(history_lines(), in_memory);
  ASSERT_EQ(::flock(folder, LOCK_UN), 0);
  history_add("after");
  EXPECT_EQ(read_file(path), "first\nother\nmine\nheld\nafter\n");
  ::close(folder);
}

}  // namespace
}  // namespace platform
