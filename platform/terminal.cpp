// The terminal on standard input: raw mode, its restoring on every way out,
// and reads with a timeout. The only file that uses termios and signals.
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/console.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr char kShowCursor[] = "\x1b[?25h";

// The signals after which the terminal is restored and the signal acts as
// it would have. SIGPIPE is among them: output piped into a program that
// stops reading (dic -A | head -1) ends dic, and the terminal it read keys
// from must not be left in raw mode.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The modes found on a terminal, to be put back while others are in force,
// also from the signal handlers: found is stored before changed is set.
struct SavedModes {
  int fd = -1;
  struct termios found = {};
  volatile sig_atomic_t changed = 0;  // other modes are in force now
};

// Everything here is read by the signal handlers, so the flags they test are
// sig_atomic_t and the modes are set before any handler can run.
struct TerminalState {
  bool initialised = false;
  bool handlers_installed = false;
  int cursor_fd = -1;                    // the controlling terminal, for the cursor
  SavedModes saved = {STDIN_FILENO};     // standard input's modes found at start
  struct termios raw = {};               // the modes of the run
  volatile sig_atomic_t have_saved = 0;  // saved holds the modes found
  volatile sig_atomic_t want_raw = 0;    // raw mode belongs to the run
  SavedModes quiet;                      // the terminal of terminal_begin_quiet()

  // terminal_on_suspend()
  void (*volatile stop_hook)() = nullptr;
  void (*volatile continue_hook)() = nullptr;
  volatile sig_atomic_t resumed = 0;  // continued after a stop, not yet seen

  // The wake-up of terminal_read(): the continue handlers write a byte to
  // the pipe after setting `resumed`, and terminal_read() polls its read end
  // with standard input. A continue that comes while the program is not in
  // poll() (before it, between keys, echoing one) leaves the byte there, so
  // the next wait returns at once instead of sleeping until the next key.
  int wake_read = -1;
  int wake_write = -1;

  // Standard input's terminal opened again, non-blocking, for the reads
  // after poll(): Ctrl+Z empties the terminal's input queue, so a read of
  // what poll() saw could otherwise block until the next key with the
  // continue noted and not looked at. An open file description of its own,
  // so that standard input, which the shell shares, stays blocking. -1 when
  // it could not be opened (the reads then use standard input).
  int read_fd = -1;
};
TerminalState terminal;

// The handlers below use only async-signal-safe calls (tcsetattr, tcgetpgrp,
// getpgrp, write, sigaction, sigprocmask, raise), and the exit hooks, whose
// contract is the same.

// Sets modes on the terminal of saved, whose modes found are to be put back.
void change_modes_now(SavedModes& saved, const struct termios& modes) {
  saved.changed = 1;
  if (tcsetattr(saved.fd, TCSANOW, &modes) != 0) saved.changed = 0;
}

void put_back_modes_now(SavedModes& saved) {
  if (saved.changed) {
    tcsetattr(saved.fd, TCSANOW, &saved.found);
    saved.changed = 0;
  }
}

void restore_modes_now() { put_back_modes_now(terminal.saved); }

// Raw mode is set only from the foreground: a background process that sets
// terminal modes is stopped by SIGTTOU.
void enter_raw_now() {
  if (terminal.saved.changed || !terminal.want_raw) return;
  if (tcgetpgrp(terminal.saved.fd) != getpgrp()) return;
  change_modes_now(terminal.saved, terminal.raw);
}

void show_cursor_now() {
  if (terminal.cursor_fd < 0) return;
  ssize_t written = write(terminal.cursor_fd, kShowCursor, sizeof kShowCursor - 1);
  (void)written;
}

// Marks the process continued and wakes a wait for input, now or to come.
void note_resumed_now() {
  terminal.resumed = 1;
  if (terminal.wake_write < 0) return;
  // Non-blocking: a full pipe already holds a wake-up.
  ssize_t written = write(terminal.wake_write, "", 1);
  (void)written;
}

void set_action(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kFatalSignals) sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Makes sig act with its default action at once (it is blocked while its
// handler runs).
void raise_default(int sig) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE: write out what the console has
// converted and gathered (a plain buffer, written with write()), restore, run
// the exit hooks (which are written to be safe here), then end as the signal
// would. The 512 bytes standard output buffers are not converted and written:
// that is no work for a signal handler.
void on_fatal_signal(int sig) {
  const int saved_errno = errno;
  flush_gathered_console_output_now();
  erase_console_hint_now();
  restore_modes_now();
  run_exit_hooks();
  show_cursor_now();
  raise_default(sig);
  errno = saved_errno;
}

// SIGTSTP: write out what the console has gathered, leave raw mode, stop, and
// on continuing take raw mode up again.
void on_stop_signal(int sig) {
  const int saved_errno = errno;
  flush_gathered_console_output_now();
  restore_modes_now();
  if (terminal.stop_hook) terminal.stop_hook();
  show_cursor_now();
  raise_default(sig);
  // Running again.
  set_action(SIGTSTP, on_stop_signal);
  enter_raw_now();
  note_resumed_now();
  errno = saved_errno;
}

// SIGCONT, also after a stop that SIGTSTP did not see (SIGSTOP, SIGTTIN).
void on_continue_signal(int) {
  const int saved_errno = errno;
  enter_raw_now();
  if (terminal.continue_hook) terminal.continue_hook();
  note_resumed_now();
  errno = saved_errno;
}

// SIGWINCH: the size is read again where it is used.
void on_resize_signal(int) { note_screen_resized(); }

// Installs the handlers, leaving alone a signal that was ignored when the
// program started (as for a background job of a shell without job control).
void install_handlers() {
  if (terminal.handlers_installed) return;
  terminal.handlers_installed = true;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    terminal.wake_read = wake[0];
    terminal.wake_write = wake[1];
  }
  for (int sig : kFatalSignals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    set_action(sig, on_fatal_signal);
  }
  struct sigaction old = {};
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    set_action(SIGTSTP, on_stop_signal);
  }
  set_action(SIGCONT, on_continue_signal);
  set_action(SIGWINCH, on_resize_signal);
}

void restore_at_exit() { terminal_restore(); }

void open_read_fd() {
  struct stat in = {};
  struct stat again = {};
  const int fd = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (fstat(STDIN_FILENO, &in) == 0 && fstat(fd, &again) == 0 && S_ISCHR(again.st_mode) &&
      again.st_rdev == in.st_rdev && isatty(fd) == 1) {
    terminal.read_fd = fd;
  } else {
    close(fd);
  }
}

void drain_wake_pipe() {
  char bytes[64];
  while (read(terminal.wake_read, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool terminal_stdin_is_tty() { return isatty(STDIN_FILENO) == 1; }

bool terminal_stdout_is_tty() { return isatty(STDOUT_FILENO) == 1; }

bool terminal_stderr_is_tty() { return isatty(STDERR_FILENO) == 1; }

void terminal_init() {
  if (terminal.initialised) {
    // Raw mode again after terminal_restore().
    if (terminal.have_saved && !terminal.want_raw) {
      terminal.want_raw = 1;
      enter_raw_now();
    }
    return;
  }
  terminal.initialised = true;
  terminal.cursor_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  const bool tty =
      terminal_stdin_is_tty() && tcgetattr(terminal.saved.fd, &terminal.saved.found) == 0;
  if (!tty) {
    // No modes to keep; the cursor is still shown again after a signal.
    if (terminal.cursor_fd >= 0) install_handlers();
    return;
  }
  struct termios raw = terminal.saved.found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminal.raw = raw;
  terminal.have_saved = 1;
  open_read_fd();
  terminal.want_raw = 1;
  install_handlers();
  add_exit_hook(restore_at_exit);
  std::atexit(restore_at_exit);
  enter_raw_now();
}

void terminal_watch_signals() { install_handlers(); }

void terminal_on_suspend(void (*on_stop)(), void (*on_continue)()) {
  terminal.stop_hook = on_stop;
  terminal.continue_hook = on_continue;
}

void terminal_restore() {
  terminal.want_raw = 0;
  restore_modes_now();
}

void terminal_begin_quiet(int fd) {
  struct termios modes = {};
  if (tcgetattr(fd, &modes) != 0 || !(modes.c_lflag & (ICANON | ECHO))) return;
  terminal.quiet.fd = fd;
  terminal.quiet.found = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  change_modes_now(terminal.quiet, modes);
}

void terminal_end_quiet() { put_back_modes_now(terminal.quiet); }

bool terminal_take_resumed() {
  if (!terminal.resumed) return false;
  terminal.resumed = 0;
  return true;
}

bool terminal_raw_active() { return terminal.saved.changed != 0; }

unsigned char terminal_erase_byte() {
  if (terminal.have_saved) {
    const cc_t erase = terminal.saved.found.c_cc[VERASE];
    if (erase == 0x08 || erase == 0x7F) return erase;
  } else if (terminal_stdin_is_tty()) {
    struct termios modes = {};
    if (tcgetattr(STDIN_FILENO, &modes) == 0 &&
        (modes.c_cc[VERASE] == 0x08 || modes.c_cc[VERASE] == 0x7F)) {
      return modes.c_cc[VERASE];
    }
  }
  return 0x7F;
}

long terminal_read(unsigned char* buf, size_t size, int timeout_ms) {
  // Everything written is on the screen before the wait.
  flush_gathered_console_output();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    // poll() passes over the wake-up pipe when there is none (fd -1).
    struct pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.wake_read, POLLIN, 0}};
    const int ready = poll(p, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return -1;
    // The pipe is emptied before `resumed` is looked at: a continue after
    // this leaves a byte for the next wait, one before it is seen here.
    if (ready > 0 && (p[1].revents & POLLIN)) drain_wake_pipe();
    // After a stop the caller draws its line again before waiting on.
    if (terminal.resumed) return 0;
    if (ready < 0) continue;  // another signal (a resize)
    if (ready == 0) return 0;
    if (p[0].revents == 0) continue;  // a wake-up already seen
    if (p[0].revents & POLLNVAL) return -1;
    const ssize_t n = read(terminal.read_fd >= 0 ? terminal.read_fd : STDIN_FILENO, buf, size);
    if (n > 0) return static_cast<long>(n);
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (timeout_ms == 0) return 0;
      continue;
    }
    return -1;
  }
}

}  // namespace platform
