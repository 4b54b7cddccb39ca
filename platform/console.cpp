// Standard output, standard error and the console of the DOS programs, on a
// Linux terminal. Shift-JIS bytes come in; each file descriptor gets them in
// the user's charset through its own stream encoder, so that a double-byte
// character split across two writes (at the edge of the 512-byte buffer, or
// written a byte at a time) still converts as one character.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codec/text_scan.h"
#include "platform/charset.h"
#include "platform/process.h"
#include "platform/write_failure.h"

namespace platform {
namespace {

constexpr size_t kOutBufferSize = 512;

// A byte of text that must not reach the terminal as it stands, when it is
// no trail byte: a control byte that does not move the cursor (with
// `moves` false, any control byte but TAB), DEL, and the single bytes that
// are no Shift-JIS character.
bool is_unsafe_single(unsigned char b, bool moves) {
  if (b < 0x20) return b != '\t' && !(moves && (b == '\b' || b == '\r' || b == '\n'));
  return b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD;
}

// Replaces the unsafe bytes of a stream of Shift-JIS text by the stand-in.
// A lead byte at the end of one write pairs with the first byte of the next.
// The console's text may move the cursor (BS, CR, LF); a file's may not.
class TextGuard {
 public:
  explicit TextGuard(bool moves = true) : moves_(moves) {}

  std::string_view apply(std::string_view sjis, std::string& scratch) {
    size_t i = 0;
    // Most text is clean: hand it on as it stands. Printable ASCII needs
    // no step when no lead byte waits.
    for (; i < sjis.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(sjis[i]);
      if (!after_lead_ && b >= 0x20 && b < 0x7F) continue;
      if (!step(b)) break;
    }
    if (i == sjis.size()) return sjis;
    scratch.assign(sjis.substr(0, i));
    scratch.push_back(kStandIn);
    for (++i; i < sjis.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(sjis[i]);
      scratch.push_back(step(b) ? static_cast<char>(b) : kStandIn);
    }
    return scratch;
  }

 private:
  // Takes one byte; false when it must be replaced.
  bool step(unsigned char b) {
    if (after_lead_) {
      after_lead_ = false;
      if (codec::is_sjis_trail(b)) return true;
    }
    if (codec::is_sjis_lead(b)) {
      after_lead_ = true;
      return true;
    }
    return !is_unsafe_single(b, moves_);
  }
  bool moves_;
  bool after_lead_ = false;
};

// Writes all of the bytes, retrying after signals and short writes, and
// counts them into *sent as they go (for the signal flush). Returns 0, or the
// errno of the write that failed (closed, full, broken pipe, hung-up
// terminal): the rest of the bytes are lost.
int write_all(int fd, const char* data, size_t size, volatile size_t* sent = nullptr) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      if (sent != nullptr) *sent = *sent + static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor: wait until it takes more.
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// The C1 controls U+0080-U+009F become the stand-in. Only UTF-8 spells them
// as byte pairs (C2 80 - C2 9F) that can be told from other text without
// decoding it: in Shift-JIS and EUC-JP the same bytes are the halves of
// characters (つ and か are 82 C2 82 A9), so the check is made only when
// the user's charset is UTF-8. The conversion gives none today (the
// Shift-JIS to Unicode table has no C1 control and no code is assigned to
// one); this keeps it so.
void guard_c1(std::string& converted) {
  size_t at = converted.find('\xC2');
  if (at == std::string::npos || !user_charset_is_utf8()) return;
  size_t out = at;
  for (size_t i = at; i < converted.size(); ++i) {
    const unsigned char next =
        i + 1 < converted.size() ? static_cast<unsigned char>(converted[i + 1]) : 0;
    if (static_cast<unsigned char>(converted[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      converted[out++] = kStandIn;
      ++i;
    } else {
      converted[out++] = converted[i];
    }
  }
  converted.resize(out);
}

// Whether console bytes for a file or a pipe get Linux line ends (dic's
// choice; the font tools leave them as they are).
bool linux_line_ends = false;

// The terminal back end: file descriptors 1 and 2 and /dev/tty, each with its
// own encoder into the user's charset.
//
// What goes to fd 1 and to the terminal is gathered in one buffer of
// kGatherBytes, for one descriptor at a time, and written out when it is
// full, when bytes come for another descriptor, before standard error, and
// at a flush (before every wait for input, at exit). The buffer is a plain
// array with its counts volatile, so that a signal handler may write it out
// too (flush_now()).
class TerminalConsole final : public ConsoleBackend {
 public:
  void write_text(ConsoleStream stream, std::string_view sjis) override {
    switch (stream) {
      case ConsoleStream::kStandardOutput:
        write_text_stream(1, out_is_tty_, out_encoder_, sjis);
        break;
      case ConsoleStream::kDirectOutput:
        write_console(1, out_encoder_, sjis);
        break;
      case ConsoleStream::kStandardError:
        write_text_stream(2, err_is_tty_, err_encoder_, sjis);
        break;
      case ConsoleStream::kTeletype: {
        const int fd = terminal_fd();
        if (fd >= 0) {
          write_console(fd, tty_encoder_, sjis);
        } else {
          write_console(1, out_encoder_, sjis);
        }
        break;
      }
    }
  }

  // A prompt: standard output on a terminal; into a file or a pipe, the
  // terminal instead when the keys are typed there, else nothing.
  void write_prompt(std::string_view sjis) override {
    if (out_tty()) {
      write_text_stream(1, out_is_tty_, out_encoder_, sjis);
      return;
    }
    if (::isatty(0) != 1) return;
    const int fd = terminal_fd();
    if (fd >= 0) write_console(fd, tty_encoder_, sjis);
  }

  bool prompts_on_output() override { return out_tty(); }

  void write_output_bytes(std::string_view bytes) override {
    flush();
    write_fd(1, bytes.data(), bytes.size());
  }

  void set_cursor_visible(bool visible) override {
    if (terminal_fd() < 0) return;
    if (!visible && show_pending_) {
      show_pending_ = false;  // it was never shown
      return;
    }
    if (visible && cursor_hidden_) {
      show_pending_ = true;
      return;
    }
    if (!visible) {
      write_control("\x1b[?25l");
      cursor_hidden_ = true;
      if (!cursor_hook_added_) {
        cursor_hook_added_ = true;
        add_exit_hook(show_cursor_at_exit);
      }
    } else {
      write_control("\x1b[?25h");
      cursor_hidden_ = false;
    }
  }

  void settle() override {
    if (!show_pending_) return;
    show_pending_ = false;
    write_control("\x1b[?25h");
    cursor_hidden_ = false;
  }

  void bell() override {
    const int fd = terminal_fd();
    if (fd >= 0) {
      write_control("\a");
    } else {
      write_out(1, "\a", 1);
    }
  }

  int rows_minus_one() override {
    for (int fd : {terminal_fd(), 1, 2, 0}) {
      struct winsize size;
      if (fd >= 0 && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
        // The BIOS byte holds rows less one; keep at least one line per page.
        int rows_minus_one = size.ws_row - 1;
        if (rows_minus_one < 1) rows_minus_one = 1;
        if (rows_minus_one > 255) rows_minus_one = 255;
        return rows_minus_one;
      }
    }
    return 24;
  }

  int cursor_column() override { return column_known_ ? column_ : -1; }

  // Cursor movements, written where the teletype goes, after what was
  // written before them.
  void move_cursor(int rows, int columns) override {
    int fd = terminal_fd();
    if (fd < 0) {
      if (!out_tty()) return;
      fd = 1;
    }
    char seq[32];
    int n = 0;
    if (rows != 0)
      n += std::snprintf(seq + n, sizeof seq - n, "\x1b[%d%c", rows < 0 ? -rows : rows,
                         rows < 0 ? 'A' : 'B');
    if (columns != 0)
      n += std::snprintf(seq + n, sizeof seq - n, "\x1b[%d%c", columns < 0 ? -columns : columns,
                         columns < 0 ? 'D' : 'C');
    write_out(fd, seq, static_cast<size_t>(n));
    column_ += columns;
    if (column_ < 0) column_ = 0;
  }

  int columns() override {
    struct winsize size;
    if (out_tty() && ::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
  }

  // Called while the program waits for a key: drawn at once.
  void redraw_line() override {
    const int fd = terminal_fd();
    if (fd < 0) return;
    if (line_length_ > 0) {
      write_out(fd, "\r", 1);
      write_out(fd, line_, line_length_);
    }
    flush();
    // A hint that was shown is shown again below the line.
    if (!hint_.empty()) draw_hint();
  }

  // The hint goes on the line below the cursor: down one line (scrolling at
  // the bottom, the column kept), up again to save the cursor where the text
  // ends, then down to the hint's line. Erasing it clears that line and puts
  // the saved cursor back, so the text goes on as if it had never been.
  void show_hint(std::string_view text) override {
    if (terminal_fd() < 0) return;
    struct winsize size;
    size_t room = 79;
    if (::ioctl(tty_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) room = size.ws_col - 1u;
    hint_.assign(text.substr(0, std::min(text.size(), room)));
    if (hint_.empty()) return;
    draw_hint();
  }

  void erase_hint() override {
    if (hint_.empty()) return;
    hint_.clear();
    hint_on_screen_ = 0;
    write_control(
        "\r\x1b[K\x1b"
        "8");
  }

  void finish() override {
    erase_hint();
    if (held_cr_) write_out(1, "\r", 1);
    held_cr_ = false;
    flush();
  }

  void flush() override {
    if (gather_used_ == 0) return;
    const int fd = gather_fd_;
    int error = 0;
    if (!failed(fd)) {
      flushing_ = 1;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      error = write_all(fd, gather_ + gather_sent_, gather_used_ - gather_sent_, &gather_sent_);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      flushing_ = 0;
    }
    // Emptied before a failure is said: saying it writes to standard error,
    // which flushes again.
    gather_used_ = 0;
    gather_sent_ = 0;
    if (error != 0) note_failure(fd, error);
  }

  // From a signal handler that stops or ends the program: writes out what
  // is gathered and not yet written, with write() only. A flush the signal
  // came in the middle of has its bytes in one write already: they are left
  // to it (the program ending loses the rest of that write).
  void flush_now() {
    if (flushing_) return;
    const size_t used = gather_used_;
    size_t sent = gather_sent_;
    const int fd = gather_fd_;
    if (fd < 0 || failed(fd)) return;
    while (sent < used) {
      const ssize_t n = ::write(fd, gather_ + sent, used - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (!(n < 0 && errno == EINTR)) {
        break;
      }
    }
    // The program may go on (after a stop): the bytes are not written again.
    gather_sent_ = used;
  }

  // As at program start: fresh encoders, the terminal not yet opened (it is
  // looked for again on next use). The exit hook, once added, stays.
  void reset() {
    out_encoder_ = SjisStreamEncoder();
    err_encoder_ = SjisStreamEncoder();
    tty_encoder_ = SjisStreamEncoder();
    out_is_tty_ = err_is_tty_ = -1;
    held_cr_ = false;
    gather_used_ = 0;
    gather_sent_ = 0;
    gather_fd_ = -1;
    line_length_ = 0;
    hint_.clear();
    hint_on_screen_ = 0;
    if (tty_fd_ >= 0) ::close(tty_fd_);
    tty_fd_ = -1;
    tty_tried_ = false;
    cursor_hidden_ = false;
    show_pending_ = false;
    out_failed_ = err_failed_ = tty_failed_ = false;
  }

 private:
  // The terminal descriptor, opened on first use; -1 when there is none.
  int terminal_fd() {
    if (!tty_tried_) {
      tty_tried_ = true;
      tty_fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    return tty_fd_;
  }

  // dic's own controls reach the terminal at once, after the text before
  // them.
  void write_control(std::string_view sequence) {
    const int fd = terminal_fd();
    if (fd < 0) return;
    flush();
    write_fd(fd, sequence.data(), sequence.size());
  }

  void draw_hint() {
    write_control(
        "\x1b"
        "D"
        "\x1b[A\x1b"
        "7"
        "\x1b[B\r\x1b[2m" +
        hint_ + "\x1b[0m\x1b[K");
    hint_on_screen_ = 1;
  }

 public:
  // From a signal handler that ends the program, after flush_now(): a hint
  // that shows is erased, so that the shell's prompt does not come after it.
  void erase_hint_now() {
    if (!hint_on_screen_ || tty_fd_ < 0) return;
    static const char kErase[] =
        "\r\x1b[K\x1b"
        "8";
    if (::write(tty_fd_, kErase, sizeof kErase - 1) < 0) {
      // Nothing more to do for it while the program ends.
    }
    hint_on_screen_ = 0;
  }

 private:
  // Whether a write to fd 1, 2 or the terminal has failed: it gets nothing
  // more in this run.
  bool& failed(int fd) { return fd == 1 ? out_failed_ : fd == 2 ? err_failed_ : tty_failed_; }

  // The first write that fails on a descriptor is said (standard error's own
  // failure cannot be).
  void note_failure(int fd, int error) {
    failed(fd) = true;
    if (fd == 1) {
      held_cr_ = false;
      report_write_failure("standard output", error);
    } else if (fd == 2) {
      note_write_lost();
    } else {
      report_write_failure("/dev/tty", error);
    }
  }

  // Writes the bytes to fd 1, 2 or the terminal at once.
  void write_fd(int fd, const char* data, size_t size) {
    if (failed(fd)) return;
    const int error = write_all(fd, data, size);
    if (error != 0) note_failure(fd, error);
  }

  // Bytes for fd: standard error at once, after what is gathered; fd 1 and
  // the terminal into the buffer.
  void write_out(int fd, const char* data, size_t size) {
    if (size == 0) return;
    // The bytes are most often converted_ or ended_, which saying a failed
    // flush converts its own message into: a flush keeps a copy of them.
    std::string kept;
    auto flush_keeping = [&] {
      if (gather_used_ == 0) return;
      kept.assign(data, size);
      data = kept.data();
      flush();
    };
    if (fd == 2) {
      flush_keeping();
      write_fd(fd, data, size);
      return;
    }
    if (failed(fd)) return;
    if (gather_used_ > 0 && gather_fd_ != fd) flush_keeping();
    if (size > kGatherBytes - gather_used_) {
      flush_keeping();
      if (size >= kGatherBytes) {
        write_fd(fd, data, size);
        return;
      }
    }
    gather_fd_ = fd;
    std::memcpy(gather_ + gather_used_, data, size);
    // The bytes are in place before the count says so.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gather_used_ = gather_used_ + size;
    if (gather_used_ == kGatherBytes) flush();
  }

  bool out_tty() {
    if (out_is_tty_ < 0) out_is_tty_ = ::isatty(1) ? 1 : 0;
    return out_is_tty_ != 0;
  }

  // Follows the column of the cursor through the Shift-JIS text that reaches
  // the terminal (a double-byte character takes two columns).
  void note_column(std::string_view sjis) {
    column_known_ = true;
    for (char ch : sjis) {
      const unsigned char b = static_cast<unsigned char>(ch);
      if (column_lead_) {
        column_lead_ = false;
        ++column_;
        continue;
      }
      if (b == '\r' || b == '\n') {
        column_ = 0;
      } else if (b == '\b') {
        if (column_ > 0) --column_;
      } else if (b == '\t') {
        column_ = (column_ / 8 + 1) * 8;
      } else if (codec::is_sjis_lead(b)) {
        column_lead_ = true;
        ++column_;
      } else {
        ++column_;
      }
    }
  }

  // Keeps what a terminal shows of the line the cursor is on: the bytes
  // since the last line feed (a long line keeps its end).
  void note_line(int fd, std::string_view bytes) {
    if (!(fd == tty_fd_ || (fd == 1 && out_tty()) || (fd == 2 && err_is_tty_ == 1))) return;
    const size_t lf = bytes.rfind('\n');
    if (lf != std::string_view::npos) {
      line_length_ = 0;
      bytes.remove_prefix(lf + 1);
    }
    if (bytes.size() >= kLineKept) {
      bytes.remove_prefix(bytes.size() - kLineKept);
      line_length_ = 0;
    } else if (line_length_ + bytes.size() > kLineKept) {
      const size_t drop = line_length_ + bytes.size() - kLineKept;
      std::memmove(line_, line_ + drop, line_length_ - drop);
      line_length_ -= drop;
    }
    std::memcpy(line_ + line_length_, bytes.data(), bytes.size());
    line_length_ += bytes.size();
  }

  // Converts a run of Shift-JIS bytes with the stream's encoder into
  // converted_ (kept from run to run, so that it seldom allocates).
  std::string& convert(SjisStreamEncoder& encoder, std::string_view sjis) {
    converted_.clear();
    encoder.put(sjis, converted_);
    guard_c1(converted_);
    return converted_;
  }

  // Console bytes (direct output, the teletype). A file or a pipe on fd 1
  // gets Linux line ends: a carriage return right before a line feed is left
  // out. A carriage return at the end of a write is held back until the next
  // byte for fd 1 shows whether a line feed follows.
  void write_console(int fd, SjisStreamEncoder& encoder, std::string_view sjis) {
    const std::string& converted = convert(encoder, sjis);
    if (fd == 1 && linux_line_ends && !out_tty()) {
      const std::string& ended = line_ends_for_file(converted, true);
      write_out(fd, ended.data(), ended.size());
      return;
    }
    note_line(fd, converted);
    note_column(sjis);
    write_out(fd, converted.data(), converted.size());
  }

  // The bytes for a file or a pipe on fd 1, with the carriage return held
  // from the write before; from the console (own_crs) its carriage returns
  // before line feeds are dropped and a last one is held. Into ended_.
  const std::string& line_ends_for_file(const std::string& bytes, bool own_crs) {
    std::string& out = ended_;
    out.clear();
    if (held_cr_ && (bytes.empty() || bytes[0] != '\n')) out.push_back('\r');
    if (!bytes.empty()) held_cr_ = false;
    if (!own_crs) {
      out.append(bytes);
      return out;
    }
    // The text between carriage returns goes as it stands.
    for (size_t from = 0;;) {
      const size_t cr = bytes.find('\r', from);
      if (cr == std::string::npos) {
        out.append(bytes, from);
        break;
      }
      out.append(bytes, from, cr - from);
      if (cr + 1 == bytes.size()) {
        held_cr_ = true;
        break;
      }
      if (bytes[cr + 1] != '\n') out.push_back('\r');
      from = cr + 1;
    }
    return out;
  }

  // Standard output and standard error are text streams, as the DOS C library
  // kept them: on a terminal each line feed is written as CR LF, because the
  // terminal is in raw mode (no output processing) while dic runs. Files and
  // pipes get the bytes unchanged.
  void write_text_stream(int fd, int& is_tty, SjisStreamEncoder& encoder, std::string_view sjis) {
    if (is_tty < 0) is_tty = ::isatty(fd) ? 1 : 0;
    const std::string& converted = convert(encoder, sjis);
    if (!is_tty) {
      const std::string& bytes =
          fd == 1 && linux_line_ends ? line_ends_for_file(converted, false) : converted;
      write_out(fd, bytes.data(), bytes.size());
      return;
    }
    note_line(fd, converted);
    note_column(sjis);
    if (converted.find('\n') == std::string::npos) {
      write_out(fd, converted.data(), converted.size());
      return;
    }
    std::string& crlf = ended_;
    crlf.clear();
    for (char c : converted) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    write_out(fd, crlf.data(), crlf.size());
  }

  // Exit hook: shows the cursor again when the program hid it. Only write(),
  // so that it may run from a signal handler.
  static void show_cursor_at_exit();

  // One encoder per byte stream: fd 1 (buffered output, direct output and
  // the teletype without a terminal), fd 2, and the terminal.
  SjisStreamEncoder out_encoder_;
  SjisStreamEncoder err_encoder_;
  SjisStreamEncoder tty_encoder_;
  // The terminal, opened once for writing (-1: none).
  int tty_fd_ = -1;
  bool tty_tried_ = false;
  bool cursor_hidden_ = false;
  bool show_pending_ = false;  // shown by the program, written at the next settle()
  bool cursor_hook_added_ = false;
  // Whether fds 1 and 2 are terminals (-1: not yet asked).
  int out_is_tty_ = -1;
  int err_is_tty_ = -1;
  // The descriptors a write failed on: they get nothing more.
  bool out_failed_ = false;
  bool err_failed_ = false;
  bool tty_failed_ = false;
  // A console carriage return for a file or a pipe on fd 1, not written yet.
  bool held_cr_ = false;
  // A run converted, and the same with its line ends changed.
  std::string converted_;
  std::string ended_;
  // Bytes for gather_fd_ (fd 1 or the terminal) not written yet:
  // gather_[gather_sent_, gather_used_). flushing_ is set while flush()
  // writes them.
  static constexpr size_t kGatherBytes = 8192;
  char gather_[kGatherBytes] = {};
  volatile size_t gather_used_ = 0;
  volatile size_t gather_sent_ = 0;
  volatile int gather_fd_ = -1;
  volatile sig_atomic_t flushing_ = 0;
  // What the terminal shows of the cursor's line, as written. A plain array,
  // so that the back end has no destructor to run at exit: tests may still
  // write from their own destructors.
  static constexpr size_t kLineKept = 1024;
  char line_[kLineKept] = {};
  std::string hint_;                          // the hint shown, "" when none is
  volatile sig_atomic_t hint_on_screen_ = 0;  // for a signal handler: hint_ shows
  size_t line_length_ = 0;
  int column_ = 0;  // the cursor's column on its line, as written
  bool column_known_ = false;
  bool column_lead_ = false;  // a lead byte was the last byte written
};

TerminalConsole terminal_console;

void TerminalConsole::show_cursor_at_exit() {
  TerminalConsole& t = terminal_console;
  if (t.cursor_hidden_ && t.tty_fd_ >= 0) {
    static const char kShow[] = "\x1b[?25h";
    ssize_t ignored = ::write(t.tty_fd_, kShow, sizeof kShow - 1);
    (void)ignored;
  }
  t.cursor_hidden_ = false;
  t.show_pending_ = false;
}

struct ConsoleState {
  // Standard output's buffer of Shift-JIS bytes, written out when full.
  char out_buffer[kOutBufferSize] = {};
  size_t out_used = 0;
  // One guard per destination: fd 1 (buffered and direct output), fd 2 and
  // the teletype.
  TextGuard out_guard;
  TextGuard err_guard;
  TextGuard tty_guard;
  ConsoleBackend* backend = &terminal_console;
};
ConsoleState console;

// Guards text and hands it to the back end.
void send_text(ConsoleStream stream, TextGuard& guard, std::string_view sjis) {
  std::string scratch;
  console.backend->write_text(stream, guard.apply(sjis, scratch));
}

}  // namespace

// Formats into a string of any length.
std::string string_vprintf(const char* format, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string string_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = string_vprintf(format, ap);
  va_end(ap);
  return s;
}

// Appends to standard output's buffer, writing it out each time it fills.
void out_write(std::string_view sjis) {
  while (!sjis.empty()) {
    size_t n = std::min(sjis.size(), kOutBufferSize - console.out_used);
    std::memcpy(console.out_buffer + console.out_used, sjis.data(), n);
    console.out_used += n;
    sjis.remove_prefix(n);
    if (console.out_used == kOutBufferSize) out_flush();
  }
}

// Formats into standard output's buffer.
void out_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = string_vprintf(format, ap);
  va_end(ap);
  out_write(s);
}

// Writes out standard output's buffer.
void out_flush() {
  if (console.out_used == 0) return;
  const size_t used = console.out_used;
  console.out_used = 0;
  send_text(ConsoleStream::kStandardOutput, console.out_guard,
            std::string_view(console.out_buffer, used));
}

void out_prompt(std::string_view sjis) {
  out_flush();
  std::string scratch;
  console.backend->write_prompt(console.out_guard.apply(sjis, scratch));
}

bool console_prompts_on_output() { return console.backend->prompts_on_output(); }

void console_show_hint(std::string_view text) {
  console_flush_all();
  console.backend->show_hint(text);
}

void console_erase_hint() { console.backend->erase_hint(); }

void out_write_bytes(std::string_view bytes) {
  out_flush();
  console.backend->write_output_bytes(bytes);
}

// Writes to standard error at once.
void err_write(std::string_view sjis) {
  send_text(ConsoleStream::kStandardError, console.err_guard, sjis);
}

// Formats onto standard error.
void err_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = string_vprintf(format, ap);
  va_end(ap);
  err_write(s);
}

// INT 21h AH=06h: one byte to standard output, past the buffer.
void dos_direct_output(unsigned char c) {
  const char byte = static_cast<char>(c);
  send_text(ConsoleStream::kDirectOutput, console.out_guard, std::string_view(&byte, 1));
}

void dos_direct_output_run(std::string_view bytes) {
  if (!bytes.empty()) send_text(ConsoleStream::kDirectOutput, console.out_guard, bytes);
}

// INT 10h AH=0Eh: one byte to the terminal, or to standard output without one.
void bios_teletype(unsigned char c) {
  const char byte = static_cast<char>(c);
  send_text(ConsoleStream::kTeletype, console.tty_guard, std::string_view(&byte, 1));
}

void bios_teletype_run(std::string_view bytes) {
  if (!bytes.empty()) send_text(ConsoleStream::kTeletype, console.tty_guard, bytes);
}

// INT 10h AH=01h: hides or shows the cursor. Bit 5 of CH set makes the BIOS
// cursor invisible (CX = 2000h).
void bios_set_cursor_shape(uint16_t cx) { console.backend->set_cursor_visible((cx & 0x2000) == 0); }

void console_bell() { console.backend->bell(); }

void console_show_picture(std::string_view terminal_bytes) {
  flush_gathered_console_output();
  out_write_bytes(terminal_bytes);
}

// BIOS byte 0040:0084.
int bios_rows_minus_one() { return console.backend->rows_minus_one(); }

// Writes out all buffered output; the streams hold back only a lead byte
// whose trail byte has not come yet.
void flush_gathered_console_output() { console.backend->flush(); }

// The terminal back end's buffer, whichever back end is chosen: only it
// gathers bytes for a descriptor.
void flush_gathered_console_output_now() { terminal_console.flush_now(); }

void erase_console_hint_now() { terminal_console.erase_hint_now(); }

void console_flush_all() {
  out_flush();
  console.backend->flush();
  console.backend->settle();
}

int console_columns() { return console.backend->columns(); }

int console_cursor_column() { return console.backend->cursor_column(); }

void console_move_cursor(int rows, int columns) {
  if (rows != 0 || columns != 0) console.backend->move_cursor(rows, columns);
}

void console_redraw_line() { console.backend->redraw_line(); }

// A fresh guard: the text is whole, no lead byte waits from before.
std::string text_for_file(std::string_view sjis) {
  TextGuard guard(false);
  std::string scratch;
  std::string converted = sjis_to_user(guard.apply(sjis, scratch));
  guard_c1(converted);
  return converted;
}

void console_finish() { console.backend->finish(); }

void console_use_linux_line_ends(bool on) { linux_line_ends = on; }

namespace {
volatile sig_atomic_t resize_count = 0;
}  // namespace

unsigned console_resize_count() { return static_cast<unsigned>(resize_count); }

void note_screen_resized() { resize_count = resize_count + 1; }

void console_reset() {
  ConsoleBackend* backend = console.backend;
  console = ConsoleState();
  linux_line_ends = false;
  resize_count = 0;
  console.backend = backend;
  terminal_console.reset();
  write_failure_reset();
}

void set_console_backend(ConsoleBackend* backend) {
  console.backend = backend != nullptr ? backend : &terminal_console;
}

}  // namespace platform
