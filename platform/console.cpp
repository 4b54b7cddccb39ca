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
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr size_t kOutBufferSize = 512;

struct ConsoleState {
  // Standard output's buffer of Shift-JIS bytes, written out when full.
  char out_buffer[kOutBufferSize] = {};
  size_t out_used = 0;
  // One encoder per byte stream: fd 1 (buffered output, direct output and
  // the teletype without a terminal), fd 2, and the terminal.
  SjisStreamEncoder out_encoder;
  SjisStreamEncoder err_encoder;
  SjisStreamEncoder tty_encoder;
  CapturedOutput* capture = nullptr;
  int rows_override = -1;
  // The terminal, opened once for writing (-1: none).
  int tty_fd = -1;
  bool tty_tried = false;
  bool cursor_hidden = false;
  bool cursor_hook_added = false;
  // Whether fds 1 and 2 are terminals (-1: not yet asked).
  int out_is_tty = -1;
  int err_is_tty = -1;
};
ConsoleState console;

// Writes all of the bytes, retrying after signals and short writes. A
// descriptor that fails (closed, broken pipe, hung-up terminal) loses the
// bytes; output errors never end the program.
void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor: wait until it takes more.
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return;
  }
}

// Converts Shift-JIS bytes with the stream's encoder and writes them to fd.
void write_converted(int fd, SjisStreamEncoder& encoder, std::string_view sjis) {
  std::string converted;
  encoder.put(sjis, converted);
  write_all(fd, converted.data(), converted.size());
}

// Standard output and standard error are text streams, as the DOS C library
// kept them: on a terminal each line feed is written as CR LF, because the
// terminal is in raw mode (no output processing) while dic runs. Files and
// pipes get the bytes unchanged.
void write_text_stream(int fd, int& is_tty, SjisStreamEncoder& encoder, std::string_view sjis) {
  if (is_tty < 0) is_tty = ::isatty(fd) ? 1 : 0;
  std::string converted;
  encoder.put(sjis, converted);
  if (is_tty && converted.find('\n') != std::string::npos) {
    std::string crlf;
    crlf.reserve(converted.size() + 16);
    for (char c : converted) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    converted.swap(crlf);
  }
  write_all(fd, converted.data(), converted.size());
}

// The terminal descriptor, opened on first use; -1 when there is none.
int terminal_fd() {
  if (!console.tty_tried) {
    console.tty_tried = true;
    console.tty_fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return console.tty_fd;
}

void write_terminal_control(const char* sequence) {
  int fd = terminal_fd();
  if (fd >= 0) write_all(fd, sequence, std::strlen(sequence));
}

// Exit hook: shows the cursor again when the program hid it. Only write(),
// so that it may run from a signal handler.
void show_cursor_at_exit() {
  if (console.cursor_hidden && console.tty_fd >= 0) {
    static const char kShow[] = "\x1b[?25h";
    ssize_t ignored = ::write(console.tty_fd, kShow, sizeof kShow - 1);
    (void)ignored;
  }
  console.cursor_hidden = false;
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

// Appends one byte to standard output's buffer.
void out_putc(char c) {
  console.out_buffer[console.out_used++] = c;
  if (console.out_used == kOutBufferSize) out_flush();
}

// Formats into standard output's buffer.
void out_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = string_vprintf(format, ap);
  va_end(ap);
  out_write(s);
}

// Writes out standard output's buffer, converted (or into the capture).
void out_flush() {
  if (console.out_used == 0) return;
  std::string_view bytes(console.out_buffer, console.out_used);
  if (console.capture) {
    console.capture->out.append(bytes);
  } else {
    write_text_stream(1, console.out_is_tty, console.out_encoder, bytes);
  }
  console.out_used = 0;
}

// Writes to standard error at once, converted.
void err_write(std::string_view sjis) {
  if (console.capture) {
    console.capture->err.append(sjis);
    return;
  }
  write_text_stream(2, console.err_is_tty, console.err_encoder, sjis);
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
  char byte = static_cast<char>(c);
  if (console.capture) {
    console.capture->out.push_back(byte);
    return;
  }
  write_converted(1, console.out_encoder, std::string_view(&byte, 1));
}

// INT 10h AH=0Eh: one byte to the terminal, or to standard output without one.
void bios_teletype(unsigned char c) {
  char byte = static_cast<char>(c);
  if (console.capture) {
    console.capture->console.push_back(byte);
    return;
  }
  int fd = terminal_fd();
  if (fd >= 0) {
    write_converted(fd, console.tty_encoder, std::string_view(&byte, 1));
  } else {
    write_converted(1, console.out_encoder, std::string_view(&byte, 1));
  }
}

// INT 10h AH=01h: hides or shows the terminal's cursor.
void bios_set_cursor_shape(uint16_t cx) {
  // Bit 5 of CH set makes the BIOS cursor invisible (CX = 2000h).
  bool hide = (cx & 0x2000) != 0;
  if (console.capture || terminal_fd() < 0) return;
  if (hide) {
    write_terminal_control("\x1b[?25l");
    console.cursor_hidden = true;
    if (!console.cursor_hook_added) {
      console.cursor_hook_added = true;
      add_exit_hook(show_cursor_at_exit);
    }
  } else {
    write_terminal_control("\x1b[?25h");
    console.cursor_hidden = false;
  }
}

// BIOS byte 0040:0084 from the terminal's size.
int bios_rows_minus_one() {
  if (console.rows_override >= 0) return console.rows_override;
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

// Writes out all buffered output; the streams hold back only a lead byte
// whose trail byte has not come yet.
void console_flush_all() { out_flush(); }

// Test seams.
void begin_capture(CapturedOutput* capture) { console.capture = capture; }

void end_capture() { console.capture = nullptr; }

void set_rows_override(int rows_minus_one) { console.rows_override = rows_minus_one; }

}  // namespace platform
