// Standard output, standard error and the console, as the DOS programs saw
// them. Every Part writes through these functions, never through stdio or
// file descriptors, so that the charset boundary (charset.h) and the output
// order are kept in one place.
//
// - Standard output: full buffering with a 512-byte buffer of Shift-JIS bytes,
//   converted to the user's charset when the buffer is written out.
// - Standard error: unbuffered, converted.
// - DOS direct console output (INT 21h AH=06h) and fast console output
//   (INT 29h): straight to standard output, past the 512-byte buffer.
// - Video BIOS teletype (INT 10h AH=0Eh): the terminal (/dev/tty) when there
//   is one, else standard output.
#ifndef DIC_PLATFORM_CONSOLE_H_
#define DIC_PLATFORM_CONSOLE_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Standard output (buffered, 512 bytes, Shift-JIS in).
void out_write(std::string_view sjis);
void out_putc(char c);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();

// Standard error (unbuffered, Shift-JIS in).
void err_write(std::string_view sjis);
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// INT 21h AH=06h, DL = c: one byte to standard output, not buffered with
// out_write(). Also INT 29h.
void dos_direct_output(unsigned char c);

// INT 10h AH=0Eh, AL = c, BL = 7: one byte through the video BIOS teletype.
void bios_teletype(unsigned char c);

// INT 10h AH=01h: cursor shape. 0607h is the normal cursor, 2000h hides it.
// On a terminal this shows or hides the cursor; the cursor is shown again
// when the program ends.
void bios_set_cursor_shape(uint16_t cx);

// BIOS data byte 0040:0084: the terminal's rows less one, 24 without a
// terminal.
int bios_rows_minus_one();

// Writes out everything still buffered (standard output and the console).
// Called before every wait for input and at exit.
void console_flush_all();

// printf into a string (for texts that are built before they are written).
std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

// Test seam. While a capture is active, the bytes written to standard
// output, standard error and the teletype are appended, as Shift-JIS and
// unconverted, to these strings instead of reaching any file descriptor.
// Bytes written through out_write() reach `out` only when the 512-byte
// buffer is written out, exactly when they would reach file descriptor 1.
struct CapturedOutput {
  std::string out;      // standard output, in the order it reached fd 1
  std::string err;      // standard error
  std::string console;  // the video BIOS teletype
};
void begin_capture(CapturedOutput* capture);
void end_capture();
// Test seam: the BIOS rows byte to report (negative: from the terminal).
void set_rows_override(int rows_minus_one);

}  // namespace platform

#endif  // DIC_PLATFORM_CONSOLE_H_
