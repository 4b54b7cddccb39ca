/*
 * Checks how the program ends and how the environment is read and set. Each ending runs inside
 * EXPECT_EXIT, in a child process, so hooks registered there do not reach the other tests. The
 * hooks write one letter each to standard error, and the expected pattern gives their order and
 * shows that none ran twice.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/charset.h"
#include "platform/console.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

void hook_a() { err_write("A"); }
void hook_b() { err_write("B"); }
void hook_c() { err_write("C"); }
void hook_exits() {
  err_write("X");
  dos_exit(5);
}

TEST(ProcessExit, RunsHooksOnceNewestFirst) {
  EXPECT_EXIT(
      {
        add_exit_hook(hook_a);
        add_exit_hook(hook_b);
        add_exit_hook(hook_c);
        dos_exit(3);
      },
      testing::ExitedWithCode(3), "^CBA$");
}

// C runs first, then X calls dos_exit(5) from inside the first exit; A still runs, and the inner
// status 5 replaces 2.
TEST(ProcessExit, ExitFromWithinAHookRunsTheRestOnce) {
  EXPECT_EXIT(
      {
        add_exit_hook(hook_a);
        add_exit_hook(hook_exits);
        add_exit_hook(hook_c);
        dos_exit(2);
      },
      testing::ExitedWithCode(5), "^CXA$");
}

TEST(ProcessExit, HooksRunByHandAreNotRunAgain) {
  EXPECT_EXIT(
      {
        add_exit_hook(hook_a);
        run_exit_hooks();
        add_exit_hook(hook_b);
        dos_exit(0);
      },
      testing::ExitedWithCode(0), "^AB$");
}

TEST(ProcessExit, WritesOutBufferedOutput) {
  const testing_support::TestDir dir;
  std::string path = dir.file("out");
  EXPECT_EXIT(
      {
        env_set("DICCHARSET", "UTF-8");
        charset_reset();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        out_write("\x8E\xAB\x8F\x91 buffered");
        dos_exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The parent reads what the child left in the file: the Shift-JIS bytes must have been flushed
  // and converted to UTF-8.
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[64];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "辞書 buffered");
}

TEST(ProcessEnvironment, GetAndSet) {
  env_set("DIC_PROCESS_TEST", "value");
  ASSERT_NE(env_get("DIC_PROCESS_TEST"), nullptr);
  EXPECT_STREQ(env_get("DIC_PROCESS_TEST"), "value");
  env_set("DIC_PROCESS_TEST", nullptr);
  EXPECT_EQ(env_get("DIC_PROCESS_TEST"), nullptr);
  EXPECT_EQ(env_get(nullptr), nullptr);
}

}  // namespace
}  // namespace platform
