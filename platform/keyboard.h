// The keyboard: the BIOS keystroke buffer (INT 16h), the DOS console input
// services (INT 21h) and the DOS line editor (INT 21h AH=0Ah), all fed from
// standard input.
//
// When standard input is a terminal it is put in raw mode for the run
// (keyboard_init) and restored on every way out: normal end, dos_exit,
// SIGINT, SIGTERM, SIGHUP; SIGTSTP and SIGCONT leave and re-enter raw mode.
// Bytes, whether from a terminal or a pipe, are decoded into BIOS keystrokes
// (scan code in the high byte, character in the low byte) with the scan codes
// of a US PC keyboard (codec/key_decoder.h); terminal escape sequences become the
// extended keys (grey keys with character 00h); text in the user's charset
// (UTF-8, EUC-JP, Shift-JIS) becomes Shift-JIS, one keystroke per byte with
// scan code 0. A key that has begun (ESC, a lead byte) waits kEscTimeoutMs
// for the rest of it, on a terminal and on a pipe alike.
//
// Every call that may wait first writes out buffered output
// (console_flush_all).
//
// End of input never hangs: every waiting call returns kEndOfInput, and keeps
// returning it.
#ifndef DIC_PLATFORM_KEYBOARD_H_
#define DIC_PLATFORM_KEYBOARD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr int kEndOfInput = -1;

// Keystroke words of the keys the programs name.
constexpr uint16_t kKeyEscape = 0x011B;
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeySlash = 0x352F;
constexpr uint16_t kKeyQ = 0x1071;
constexpr uint16_t kKeyA = 0x1E61;

// Puts a terminal on standard input into raw mode (terminal.h says which
// modes) and installs the signal handlers that restore it. Does nothing to
// the modes when standard input is not a terminal. Safe to call more than
// once. The line editor echoes only while raw mode is on.
void keyboard_init();
// Restores the terminal (also registered as an exit hook by keyboard_init).
void keyboard_restore();

// INT 16h AH=11h: the keystroke at the head of the buffer, left in the buffer;
// 0 when none is ready. Does not wait for the user: when nothing has come it
// looks for input for up to 10 ms (so that a loop of calls does not spin),
// and a key that has begun gets the escape time to complete. kEndOfInput
// once input has ended and the buffer is empty.
int bios_key_check();
// INT 16h AH=11h repeated until a key is ready: waits (without spinning) and
// returns the keystroke, left in the buffer, or kEndOfInput.
int bios_key_wait();
// INT 16h AH=10h: waits for a keystroke and removes it from the buffer.
int bios_key_read();

// INT 21h AH=08h: one character without echo; an extended key gives 0 and
// then its scan code on the next call. kEndOfInput at end of input.
int dos_read_char_no_echo();
// INT 21h AH=06h DL=FFh: a character if one is ready (does not wait, as
// bios_key_check), 0 when none is; an extended key gives 0 (and its scan
// code on the next call). kEndOfInput once input has ended.
int dos_direct_input();

// INT 21h AH=0Ah: the DOS line editor over a buffered-input record: byte 0 is
// the maximum (closing CR included), byte 1 the template length on input and
// the count typed on return, the text from byte 2, ended by CR. The template
// is the text at byte 2 on input, up to its CR, when its length is below the
// maximum. The template keys work: F1 and Right copy one template
// character, F2 c copies up to the next c, F3 copies the rest, F4 c skips up
// to the next c, Del at the end of the line skips one, Ins toggles insert,
// F5 makes the typed line the template, Up recalls the template whole; F1,
// F2 and F3 copy at the end of the line. A cursor moves inside the line, as
// in a Linux shell: Left and Right (Right at the end is F1), Home and End
// (Ctrl+A, Ctrl+E), Alt+B and Alt+F over words (runs of non-blanks; on a
// terminal also Escape that comes with b or f); a
// character typed goes in at the cursor, Del (and Ctrl+D within the line)
// takes the character under it, Backspace the one before it, Ctrl+K the
// rest of the line, Ctrl+U the line before the cursor (at the end, the whole
// line) and Ctrl+W the word before it. A double-byte character is moved over
// and erased whole; the cursor moves back with backspaces. Esc cancels the line:
// the typed characters are erased from the screen in place (DOS printed a
// backslash and a new line instead). A character that would not fit, the
// closing CR counted, is refused with a beep. Control characters other than
// Tab are not taken into the line. Ctrl+D on an empty line is end of input.
//
// With a history (the lines typed before, the oldest first), Up and Down
// walk through it: the first Up recalls the template whole, as without one
// (it is the line typed last, the newest history line, and is not shown
// twice); each further Up shows the line before, Down the line after, and
// Down past the newest gives an empty line again. A line shown this way
// becomes the template, as if it had been typed and made the template with
// F5, so the template keys work on it.
//
// Echoes through the teletype on a terminal; from a pipe nothing is echoed.
// Returns 0, or kEndOfInput at end of input (the record then holds what was
// typed, ended by CR).
int dos_buffered_input(unsigned char* record, const std::vector<std::string>* history = nullptr);

// One line of standard input into buf, in Shift-JIS (at most size - 1
// bytes, NUL-ended, without the line end): on a terminal through the line
// editor with echo (an empty template; CR and LF echoed at the end), else
// the bytes up to the line feed with no echo, a CR before it dropped, turned
// from the user's charset. Longer lines are cut on a character boundary and
// the rest of the line is dropped. Returns the length, or kEndOfInput at end
// of input with nothing read.
int read_input_line(char* buf, size_t size);

// True while keys come one by one from a terminal in raw mode, so that the
// line editor echoes and edits (the back end's raw()).
bool keyboard_edits_lines();

// Starts the keyboard afresh: an empty buffer, nothing read ahead, input not
// ended. The back end stays.
void keyboard_reset();

// Where keys come from: the terminal on standard input (the default), or a
// test's scripted terminal (testing/scripted_terminal.h).
class KeyboardBackend {
 public:
  virtual ~KeyboardBackend() = default;
  // keyboard_init() and keyboard_restore(): raw mode on and off.
  virtual void start() = 0;
  virtual void stop() = 0;
  // True while keys come one by one from a terminal in raw mode: the line
  // editor echoes, and read_input_line() edits the line.
  virtual bool raw() = 0;
  // The byte the erase key sends (7Fh or 08h).
  virtual unsigned char erase_byte() = 0;
  // Reads what has come, waiting up to timeout_ms for the first byte (-1: no
  // limit). The count read, 0 when the time ran out, -1 at end of input.
  virtual long read(unsigned char* buf, size_t size, int timeout_ms) = 0;
};

// Chooses the back end keys come from; nullptr chooses the terminal. The
// keyboard starts afresh (keyboard_reset).
void set_keyboard_backend(KeyboardBackend* backend);

// ---- The emulated screen of the font tools (screen.h) ----
// While a screen hook is set, the line editor echoes through it (from a pipe
// too: the echo is drawn into the emulated screen), before_wait runs before
// every wait for a key (the screen is shown), and when has_keys() is true
// (keys are typed into a window) bios_key_read, dos_direct_input and the line
// editor take their keystrokes from read_key instead of standard input.
struct ScreenHook {
  void (*echo)(unsigned char c);
  void (*before_wait)();
  bool (*has_keys)();
  // A keystroke word; 0 when wait is false and none is ready; kEndOfInput.
  int (*read_key)(bool wait);
};
// nullptr removes the hook.
void keyboard_set_screen_hook(const ScreenHook* hook);

}  // namespace platform

#endif  // DIC_PLATFORM_KEYBOARD_H_
