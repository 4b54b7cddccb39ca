// Standard output, standard error and the console, as the DOS programs saw
// them. Every module of dic (the command line and start-up, the book
// registry, the body text decoder and the pager, the search) and the font
// tools write through these functions, never through stdio or file
// descriptors, so that the charset boundary (charset.h), the guard against
// control bytes in text and the output order are kept in one place.
//
// - Standard output: full buffering with a 512-byte buffer of Shift-JIS bytes,
//   converted to the user's charset when the buffer is written out.
// - Standard error: unbuffered, converted.
// - DOS direct console output (INT 21h AH=06h) and fast console output
//   (INT 29h): straight to standard output, past the 512-byte buffer.
// - Video BIOS teletype (INT 10h AH=0Eh): the terminal (/dev/tty) when there
//   is one, else standard output.
//
// What goes to standard output (a terminal, a file or a pipe) and to the
// terminal is gathered, converted, into writes of up to 8 KB. The gathered
// bytes are written out before anything goes to another descriptor (standard
// error, the other of the two, a picture), before every wait for input, at
// exit, and when a signal ends or stops the program.
//
// Text never drives the terminal: in everything written as text, a control
// byte that does not move the cursor (below 20h but BS, TAB, CR and LF; DEL;
// the bytes 80h, A0h and FDh-FFh that are no Shift-JIS character) shows as
// kStandIn. Only dic's own controls (cursor shape, the bell) write escape
// sequences, through their own path.
//
// The bytes go to a back end (ConsoleBackend): the terminal, or a test's
// scripted terminal (testing/scripted_terminal.h).
#ifndef DIC_PLATFORM_CONSOLE_H_
#define DIC_PLATFORM_CONSOLE_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Standard output (buffered, 512 bytes, Shift-JIS in).
void out_write(std::string_view sjis);
void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();

// Bytes to standard output as they are, past the charset conversion and the
// guard (JSON lines, which are UTF-8 in every charset). Standard output's
// buffer is written out first; a failed write is said as for any output.
void out_write_bytes(std::string_view bytes);

// A prompt that waits for the user (">", "--- more ---", "Hit Return Key >",
// "Dic No. ? ") and the text that erases it: on standard output when that is
// a terminal; else on the terminal itself when the keys come from it; else
// nowhere, so that a file or a pipe gets nothing but text. Standard
// output's buffer is written out first.
void out_prompt(std::string_view sjis);
// Whether prompts show on standard output (a terminal there): what ends a
// prompt's line goes with the prompt, through out_prompt(), where not.
bool console_prompts_on_output();

// Standard error (unbuffered, Shift-JIS in).
void err_write(std::string_view sjis);
void err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// INT 21h AH=06h, DL = c: one byte to standard output, not buffered with
// out_write(). Also INT 29h.
void dos_direct_output(unsigned char c);
// A run of such bytes at once: the same bytes as written one at a time, in
// one conversion and one pass of the guard.
void dos_direct_output_run(std::string_view bytes);

// INT 10h AH=0Eh, AL = c, BL = 7: one byte through the video BIOS teletype.
void bios_teletype(unsigned char c);
// A run of teletype bytes at once, as dos_direct_output_run().
void bios_teletype_run(std::string_view bytes);

// INT 10h AH=01h: cursor shape. 0607h is the normal cursor, 2000h hides it.
// On a terminal this shows or hides the cursor; the cursor is shown again
// when the program ends.
void bios_set_cursor_shape(uint16_t cx);

// BIOS data byte 0040:0084: the terminal's rows less one, 24 without a
// terminal.
int bios_rows_minus_one();

// Writes out the bytes the console back end has gathered (for standard
// output or the terminal; not the 512-byte buffer), before another
// descriptor writes to what may be the same file or screen, and before a
// wait for input.
void flush_gathered_console_output();

// The same from a signal handler that ends or stops the program: only
// write(), on a fixed buffer, errors passed over.
void flush_gathered_console_output_now();
// From a signal handler that ends the program: erases the page-end hint
// when it shows (only write()).
void erase_console_hint_now();

// Writes out everything still buffered (standard output and the console).
// Called before every wait for input and at exit.
void console_flush_all();
// At exit, after console_flush_all(): also what the back end holds back (a
// carriage return that would have come right before a line feed).
void console_finish();

// From now on console bytes (direct output, the teletype) that go to a file
// or a pipe on standard output follow the Linux text convention, as the
// standard output messages do: a carriage return written right before a
// line feed is left out. A terminal gets every byte. Off at start.
void console_use_linux_line_ends(bool on);

// printf into a string (for texts that are built before they are written).
std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

// The bell (the BIOS teletype's 07h): a control of dic's own, never text.
void console_bell();

// A picture drawn in the terminal (screen/inline_picture.h): its bytes to
// standard output as they are, after everything gathered before them. A
// control of dic's own, never text.
void console_show_picture(std::string_view terminal_bytes);

// A hint that dic waits (ASCII text), shown dim on the line below the cursor
// of the terminal, the cursor kept where it is; console_erase_hint() takes
// it away again and must come before anything else is written. Everything
// buffered is written out first. Only a terminal shows it: files and pipes
// never get it, nor a test's scripted terminal.
void console_show_hint(std::string_view text);
void console_erase_hint();

// Drops what standard output still buffers and starts every stream afresh
// (a lead byte waiting for its trail byte is forgotten); the terminal is
// closed and looked for again on next use.
void console_reset();

// Where the console's bytes go. Text reaches a back end in Shift-JIS, one
// stream at a time, in the order it is written, already guarded: control bytes
// that do not move the cursor have been replaced by the stand-in kStandIn, so
// that the only bytes left below 20h are BS, TAB, CR and LF. dic's own
// terminal controls (cursor, bell) come through their own calls, never as
// text.
enum class ConsoleStream {
  kStandardOutput,  // the 512-byte buffer written out (a text stream)
  kDirectOutput,    // INT 21h AH=06h: file descriptor 1, unbuffered, raw
  kStandardError,   // a text stream
  kTeletype,        // the video BIOS teletype
};

// What a control byte from text is shown as: a question mark, one column wide
// in every charset, as a glyph the terminal never acts on.
constexpr char kStandIn = '?';

// Shift-JIS text in the user's charset, for a file that a terminal may show
// later (cat): every control byte but TAB (CR and LF too), DEL, a single
// byte that is no Shift-JIS character and, after the conversion, a C1
// control become kStandIn, as on the console, so that the file never drives
// the terminal.
std::string text_for_file(std::string_view sjis);

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void write_text(ConsoleStream stream, std::string_view sjis) = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  virtual void bell() = 0;
  // The BIOS rows byte: the rows less one.
  virtual int rows_minus_one() = 0;
  // The width of the screen that standard output shows, 0 when it shows
  // none (a file or a pipe).
  virtual int columns() { return 0; }
  // The column of the cursor on the line dic last wrote to the terminal,
  // counting a Shift-JIS double-byte character as two, -1 when unknown.
  virtual int cursor_column() { return -1; }
  // Moves the terminal's cursor rows down (up when negative) and columns
  // right (left when negative), as the line editor does over a wrapped line.
  virtual void move_cursor(int, int) {}
  // Draws the line the cursor is on again, as it was written since the last
  // line feed (after the shell wrote its own lines over a suspended dic).
  virtual void redraw_line() {}
  // Writes out what the back end holds back (at the end of the program).
  virtual void finish() {}
  // Bytes for standard output that are no text (out_write_bytes): written as
  // they are, after what was written before.
  virtual void write_output_bytes(std::string_view) {}
  // out_prompt(): as standard output text unless the back end knows better.
  virtual void write_prompt(std::string_view sjis) {
    write_text(ConsoleStream::kStandardOutput, sjis);
  }
  virtual bool prompts_on_output() { return true; }
  // console_show_hint and console_erase_hint.
  virtual void show_hint(std::string_view) {}
  virtual void erase_hint() {}
  // Writes out the bytes it gathers (before a wait for input, and at the
  // end).
  virtual void flush() {}
  // Writes what it puts off until the program waits for input or hands the
  // terminal on (console_flush_all): the cursor shown again, which a hiding
  // before then cancels, so that searches one after another without a wait
  // keep it hidden throughout.
  virtual void settle() {}
};

// The width of the terminal on standard output, 0 when standard output is
// no terminal.
int console_columns();
// The cursor's column on the terminal's current line, -1 when unknown (see
// ConsoleBackend::cursor_column), and a move of the cursor by rows and
// columns: dic's own control for the line editor.
int console_cursor_column();
void console_move_cursor(int rows, int columns);

// Draws the line in use again (the prompt, "--- more ---", the line being
// edited) after the program was suspended and continued.
void console_redraw_line();

// The count of screen size changes (SIGWINCH) so far: a caller that saw
// another count reads the size again. note_screen_resized() raises it; it
// is async-signal-safe.
unsigned console_resize_count();
void note_screen_resized();

// Chooses the back end all console output goes to from now on; nullptr
// chooses the terminal (the default). Buffered output is not written out:
// call console_flush_all() first when it should go to the old one.
void set_console_backend(ConsoleBackend* backend);

}  // namespace platform

#endif  // DIC_PLATFORM_CONSOLE_H_
