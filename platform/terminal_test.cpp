// The keyboard on a real terminal: a child process runs on the slave side of
// a pty, and the test types into the master side and reads the screen bytes.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace platform {
namespace {

// A guard against a child that never answers, not a timing assertion.
constexpr int kGiveUpMs = 10000;

// The signals the tests send their child, by a key on the terminal or by
// kill().
constexpr int kSignalsSent[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};

// Puts the signals the tests send at their default action, unblocked, as a
// shell with job control starts a program in the foreground: the test
// program may have been started with some ignored (SIGINT and SIGQUIT in a
// background job of a shell without job control, SIGHUP under nohup), and a
// child would keep them so. A handler installed by an earlier test of this
// process stays.
void signals_sent_at_their_default_action() {
  sigset_t sent;
  sigemptyset(&sent);
  for (int sig : kSignalsSent) {
    sigaddset(&sent, sig);
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  }
  sigprocmask(SIG_UNBLOCK, &sent, nullptr);
}

void write_str(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

// The child: enters raw mode, hides the cursor, then prints the word of
// every keystroke until q, and ends through dos_exit (which shows the cursor
// again and restores the terminal).
[[noreturn]] void key_printer() {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  keyboard_init();
  bios_set_cursor_shape(0x2000);
  write_str(1, "READY\r\n");
  for (;;) {
    const int word = bios_key_read();
    if (word == kEndOfInput) {
      write_str(1, "EOF\r\n");
      dos_exit(3);
    }
    char line[16];
    std::snprintf(line, sizeof line, "%04X\r\n", word);
    write_str(1, line);
    if (word == 0x1071) dos_exit(0);
  }
}

// A job-control shell in miniature: runs key_printer as a job of its own in
// the foreground, tells the test through `report` when the job stops, waits
// for a byte on `resume` before continuing it, and ends with the job's exit
// status.
[[noreturn]] void job_shell(int report, int resume) {
  signal(SIGTTOU, SIG_IGN);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    key_printer();
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  int status = 0;
  for (;;) {
    if (waitpid(job, &status, WUNTRACED) < 0) _exit(101);
    if (!WIFSTOPPED(status)) break;
    write_str(report, "S");
    char go;
    if (::read(resume, &go, 1) != 1) _exit(102);
    tcsetpgrp(STDIN_FILENO, job);
    kill(-job, SIGCONT);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
}

class PtyTest : public testing::Test {
 protected:
  void SetUp() override {
    env_set("DICCHARSET", "UTF-8");
    struct winsize size = {24, 80, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // Starts body in a child whose controlling terminal is the pty.
  template <typename Body>
  void start(Body body) {
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The child begins with the keyboard of a program just started, not
      // the one earlier tests of this process left, and with the signals
      // the tests send at their default action, whatever this process was
      // started with.
      set_keyboard_backend(nullptr);
      signals_sent_at_their_default_action();
      close(master_);
      if (login_tty(slave_) != 0) _exit(120);
      body();
      _exit(121);
    }
  }

  // Reads the screen until text appears after what was matched before.
  bool expect(const std::string& text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
    for (;;) {
      const size_t at = screen_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            give_up - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return screen_.find(text, matched_) != std::string::npos;
      screen_.append(buf, static_cast<size_t>(n));
    }
  }

  void type(const std::string& bytes) { write_str(master_, bytes); }

  int wait_child() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  // The modes now equal those found before the child started.
  void expect_modes_restored() {
    struct termios after = {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
  }

  void expect_raw_mode() {
    struct termios now = {};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_iflag & ICRNL);
    EXPECT_FALSE(now.c_iflag & IXON);
    EXPECT_FALSE(now.c_oflag & OPOST);
    EXPECT_TRUE(now.c_lflag & ISIG);
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  struct termios before_ = {};
  std::string screen_;
  size_t matched_ = 0;
};

// Raw mode on; keys decoded as typed; the cursor hidden and shown again; the
// terminal as it was after a normal end.
TEST_F(PtyTest, KeysInRawModeAndNormalEnd) {
  start(key_printer);
  ASSERT_TRUE(expect("\x1b[?25l"));
  ASSERT_TRUE(expect("READY\r\n"));
  expect_raw_mode();
  static const struct {
    const char* typed;
    const char* words;
    // clang-format off
  } kKeys[] = {
      {"\x1bOP", "3B00\r\n"},                   // F1
      {"\x1b[1;2P", "5400\r\n"},                // Shift+F1
      {"\x1b" "1", "7800\r\n"},                 // Alt+1
      {"\x1b[5~", "4900\r\n"},                  // PgUp
      {"\x1b", "011B\r\n"},                     // a lone ESC, after the escape time
      {"\xe3\x81\x82", "0082\r\n00A0\r\n"},     // あ as Shift-JIS 82A0h
      {"\r", "1C0D\r\n"},                       // Enter arrives as CR
      {"\x7f", "0E08\r\n"},                     // the erase key is Backspace
      {"a", "1E61\r\n"},                        // no line end needed
  };
  // clang-format on
  for (const auto& key : kKeys) {
    SCOPED_TRACE(testing::PrintToString(std::string(key.typed)));
    type(key.typed);
    ASSERT_TRUE(expect(key.words)) << testing::PrintToString(screen_.substr(matched_));
  }
  type("q");
  ASSERT_TRUE(expect("1071\r\n"));
  ASSERT_TRUE(expect("\x1b[?25h"));
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_modes_restored();
}

// The terminal as it was, and the cursor shown, after each fatal signal; the
// signal still ends the process.
TEST_F(PtyTest, ModesRestoredAfterSignals) {
  static const struct {
    const char* name;
    int sig;
    const char* typed;  // nullptr: sent with kill()
    // clang-format off
  } kCases[] = {
      {"Ctrl+C", SIGINT, "\x03"},
      {"Ctrl+\\", SIGQUIT, "\x1c"},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    screen_.clear();
    matched_ = 0;
    start(key_printer);
    ASSERT_TRUE(expect("READY\r\n"));
    expect_raw_mode();
    if (c.typed) {
      type(c.typed);
    } else {
      kill(pid_, c.sig);
    }
    ASSERT_TRUE(expect("\x1b[?25h"));
    const int status = wait_child();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.sig);
    expect_modes_restored();
  }
}

// A signal ignored when the program starts (as nohup and a shell's
// background jobs start it) stays ignored: the keys and kill() that would end
// it or stop it leave it reading keys in raw mode, and its normal end
// restores the terminal.
TEST_F(PtyTest, SignalsIgnoredAtStartStayIgnored) {
  static const struct {
    const char* name;
    int sig;
    const char* typed;  // nullptr: sent with kill()
    // clang-format off
  } kCases[] = {
      {"Ctrl+C", SIGINT, "\x03"},
      {"Ctrl+\\", SIGQUIT, "\x1c"},
      {"Ctrl+Z", SIGTSTP, "\x1a"},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
  };
  // clang-format on
  start([] {
    for (const auto& c : kCases) signal(c.sig, SIG_IGN);
    key_printer();
  });
  ASSERT_TRUE(expect("READY\r\n"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.typed) {
      type(c.typed);
    } else {
      ASSERT_EQ(kill(pid_, c.sig), 0);
    }
    // Still there, reading keys in raw mode.
    type("a");
    ASSERT_TRUE(expect("1E61\r\n")) << testing::PrintToString(screen_.substr(matched_));
    expect_raw_mode();
  }
  type("q");
  ASSERT_TRUE(expect("1071\r\n"));
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_modes_restored();
}

// Console text on a terminal is gathered: it is on the screen before the
// program waits for a key, and when a signal ends the program it is written
// before the terminal is restored.
TEST_F(PtyTest, GatheredTextIsShownBeforeAWaitAndAtASignal) {
  start([] {
    keyboard_init();
    dos_direct_output_run("before the wait>");
    bios_teletype_run("on the terminal>");
    const int word = bios_key_read();
    char line[32];
    std::snprintf(line, sizeof line, "%04X gathered\r\n", word);
    dos_direct_output_run(line);
    raise(SIGTERM);
    _exit(9);
  });
  ASSERT_TRUE(expect("before the wait>on the terminal>"));
  type("a");
  ASSERT_TRUE(expect("1E61 gathered\r\n"));
  const int status = wait_child();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  expect_modes_restored();
}

// Ctrl+Z leaves raw mode and shows the cursor before the process stops;
// when the shell continues it in the foreground, raw mode is back.
TEST_F(PtyTest, SuspendAndContinue) {
  int report[2];
  int resume[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(resume), 0);
  start([&] {
    close(report[0]);
    close(resume[1]);
    job_shell(report[1], resume[0]);
  });
  close(report[1]);
  close(resume[0]);
  ASSERT_TRUE(expect("READY\r\n"));
  expect_raw_mode();

  type("\x1a");
  struct pollfd p = {report[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, kGiveUpMs), 1);
  char stopped = 0;
  ASSERT_EQ(::read(report[0], &stopped, 1), 1);
  EXPECT_EQ(stopped, 'S');
  ASSERT_TRUE(expect("\x1b[?25h"));
  expect_modes_restored();

  write_str(resume[1], "C");
  // A key without a line end reaches the program only in raw mode.
  type("a");
  ASSERT_TRUE(expect("1E61\r\n"));
  expect_raw_mode();
  type("q");
  ASSERT_TRUE(expect("1071\r\n"));
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_modes_restored();
  close(report[0]);
  close(resume[1]);
}

// A continue that comes while the program is not waiting for a key (here
// just before the wait) is not lost: the wait draws the line again at once,
// before any key.
TEST_F(PtyTest, ContinueBeforeTheWaitDrawsTheLineAgain) {
  start([] {
    keyboard_init();
    write_str(1, "READY\r\n");
    out_write(">abc");
    out_flush();
    kill(getpid(), SIGCONT);
    const int word = bios_key_read();
    char line[16];
    std::snprintf(line, sizeof line, "\r\n%04X\r\n", word);
    write_str(1, line);
    dos_exit(0);
  });
  ASSERT_TRUE(expect("READY\r\n"));
  ASSERT_TRUE(expect(">abc"));
  ASSERT_TRUE(expect("\r>abc"));
  type("q");
  ASSERT_TRUE(expect("1071\r\n"));
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_modes_restored();
}

// Hang-up of the terminal, for a program that ignores SIGHUP: input ends,
// and every wait says so.
TEST_F(PtyTest, EndOfInputWhenTheTerminalGoes) {
  start([] {
    signal(SIGHUP, SIG_IGN);
    keyboard_init();
    write_str(1, "READY\r\n");
    int ends = 0;
    for (int i = 0; i < 3; ++i) ends += bios_key_read() == kEndOfInput;
    ends += bios_key_check() == kEndOfInput;
    _exit(ends == 4 ? 0 : 1);
  });
  ASSERT_TRUE(expect("READY\r\n"));
  close(master_);
  master_ = -1;
  const int status = wait_child();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pipe on standard input: no raw mode, a lone ESC is Escape once the
// escape time has passed although the pipe stays open, and the end of the
// pipe is the end of input.
TEST(PipeInput, EscapeTimeAndEnd) {
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    set_keyboard_backend(nullptr);
    keyboard_init();
    for (;;) {
      const int word = bios_key_read();
      char line[16];
      std::snprintf(line, sizeof line, "%04X%s\n", word & 0xFFFF,
                    terminal_raw_active() ? " raw" : "");
      write_str(1, line);
      if (word == kEndOfInput) _exit(0);
    }
  }
  close(in[0]);
  close(out[1]);
  std::string got;
  auto expect = [&](const std::string& text) {
    while (got.find(text) == std::string::npos) {
      struct pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, kGiveUpMs) <= 0) return false;
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
    got.clear();
    return true;
  };
  write_str(in[1], "\x1b");
  EXPECT_TRUE(expect("011B\n"));
  write_str(in[1], "\x1b[A");
  EXPECT_TRUE(expect("4800\n"));
  close(in[1]);
  EXPECT_TRUE(expect("FFFF\n"));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}

}  // namespace
}  // namespace platform
