// Interim console: unconverted output. Replaced by the charset-aware version.
#include "platform/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {
namespace {
struct ConsoleState {
  std::string out_buffer;
  CapturedOutput* capture = nullptr;
  int rows_override = -1;
};
ConsoleState console;

void write_fd(int fd, std::string_view bytes) {
  if (console.capture) {
    (fd == 2 ? console.capture->err : console.capture->out).append(bytes);
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string vformat(const char* format, va_list ap) {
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
}  // namespace

void out_write(std::string_view sjis) {
  for (char c : sjis) out_putc(c);
}
void out_putc(char c) {
  console.out_buffer.push_back(c);
  if (console.out_buffer.size() >= 512) out_flush();
}
void out_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vformat(format, ap);
  va_end(ap);
  out_write(s);
}
void out_flush() {
  write_fd(1, console.out_buffer);
  console.out_buffer.clear();
}
void err_write(std::string_view sjis) { write_fd(2, sjis); }
void err_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = vformat(format, ap);
  va_end(ap);
  err_write(s);
}
void dos_direct_output(unsigned char c) { write_fd(1, std::string_view(reinterpret_cast<char*>(&c), 1)); }
void bios_teletype(unsigned char c) {
  if (console.capture) {
    console.capture->console.push_back(static_cast<char>(c));
    return;
  }
  write_fd(1, std::string_view(reinterpret_cast<char*>(&c), 1));
}
void bios_set_cursor_shape(uint16_t) {}
int bios_rows_minus_one() { return console.rows_override >= 0 ? console.rows_override : 24; }
void console_flush_all() { out_flush(); }
void begin_capture(CapturedOutput* capture) { console.capture = capture; }
void end_capture() { console.capture = nullptr; }
void set_rows_override(int rows_minus_one) { console.rows_override = rows_minus_one; }

}  // namespace platform
