// A terminal for tests: the console and keyboard back end that records what
// dic writes and plays keys from a script, with a model of the screen.
//
// While a ScriptedTerminal lives, all console output and all keys go through
// it (it installs itself as both back ends, and the terminal ones come back
// when it is destroyed). Use one at a time.
//
// The screen model is a grid of rows x cols character cells with a cursor,
// fed by everything written, in the order written: standard output (when
// its buffer is written out; a line feed there, as on standard error, moves
// to the start of the next line, as the text streams do on a terminal), direct
// console output, standard error and the teletype. CR, LF, BS and TAB move the
// cursor; a Shift-JIS double-byte character takes two cells; writing past the
// last column wraps (as a terminal does: the cursor waits at the last column
// until the next character); a line feed on the last row scrolls. The cursor
// is hidden and shown and moved by dic's own controls. Rows read back in
// UTF-8.
//
// Usage:
//
//   platform::ScriptedTerminal terminal(25, 80);  // 25 rows: the page is 24
//   terminal.type("a\x1b[B");        // keys, as a terminal sends them; when
//                                    // they are used up, input has ended
//   run_something();
//   EXPECT_EQ(terminal.row(0), "first line");
//   EXPECT_EQ(terminal.cursor_row(), 1);
//   EXPECT_EQ(terminal.output().out, "...");  // the raw Shift-JIS streams
//
// Screen by screen, one key per wait:
//
//   terminal.feed_one_at_a_time({" ", " ", "\r"}, [&](size_t given) {
//     // dic waits for a key; `given` keys have been given so far
//     EXPECT_EQ(terminal.screen(), expected[given]);
//   });
//   run_something();  // input ends after the last key
//
// Keys typed ahead with type() come first; set_wait_hook() calls any code of
// the test at each wait. A wait is a read that blocks (bios_key_read,
// dos_read_char_no_echo, the line editor, ...) when no key is queued; a look
// that does not wait (bios_key_check, dos_direct_input, the escape time after
// a lone ESC) then finds nothing, and so a lone ESC is the Escape key. Without
// a hook, input ends when the queued keys are used up. By default the
// scripted terminal is in raw mode, as dic's terminal is while it runs: the
// line editor echoes. set_raw(false) makes keys come as from a pipe.
//
// Make it a local or a member of a test, not a static object.
#ifndef DIC_TESTING_SCRIPTED_TERMINAL_H_
#define DIC_TESTING_SCRIPTED_TERMINAL_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace platform {

// The Shift-JIS bytes of each stream as they reached the back end (after the
// guard of console.h, before any conversion). Bytes of out_write() arrive
// when the 512-byte buffer is written out, exactly when they would reach file
// descriptor 1.
struct CapturedOutput {
  std::string out;      // standard output and direct output, in order
  std::string err;      // standard error
  std::string console;  // the video BIOS teletype
};

class ScriptedTerminal final : public ConsoleBackend, public KeyboardBackend {
 public:
  // A screen of rows x cols (rows of at least 2, at most 256; cols of at
  // least 2): bios_rows_minus_one() gives rows - 1. Starts the console and
  // the keyboard afresh.
  explicit ScriptedTerminal(int rows = 25, int cols = 80);
  ~ScriptedTerminal() override;
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;

  // ---- Keys ----
  // Queues key bytes (in the user's charset, with terminal escape sequences).
  void type(std::string_view bytes);
  // Called each time dic waits for a key and none is queued; the hook may
  // type() more. When it types nothing, input ends.
  void set_wait_hook(std::function<void()> hook);
  // At each wait, calls check(n) with the count of keys given so far, then
  // gives the next key; at the wait after the last key, calls check and ends
  // input.
  void feed_one_at_a_time(std::vector<std::string> keys, std::function<void(size_t given)> check);
  // Drops the keys still queued and starts the keyboard afresh with these:
  // input has not ended.
  void script_keys(std::string_view bytes);
  // Raw mode (the default) or keys as from a pipe.
  void set_raw(bool on) { raw_ = on; }
  // How many times dic has waited for a key with none queued.
  size_t waits() const { return waits_; }

  // ---- The screen ----
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // The rows in UTF-8, blanks at their ends cut.
  std::vector<std::string> screen() const;
  std::string row(int r) const;
  // The rows down to the last that is not blank, each ended by "\n".
  std::string text() const;
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  size_t bells() const { return bells_; }
  // Blank screen, cursor home.
  void clear_screen();

  // ---- The streams ----
  CapturedOutput& output() { return *record_; }
  // Records the streams into *capture from now on (nullptr: into output()).
  void record_into(CapturedOutput* capture) { record_ = capture != nullptr ? capture : &output_; }
  // Everything written as text, all streams in the order written.
  const std::string& transcript() const { return transcript_; }
  void clear_transcript() { transcript_.clear(); }

  // ConsoleBackend.
  void write_text(ConsoleStream stream, std::string_view sjis) override;
  // Recorded in output().out and the transcript; the screen does not show them.
  void write_output_bytes(std::string_view bytes) override;
  void set_cursor_visible(bool visible) override { cursor_visible_ = visible; }
  void bell() override { ++bells_; }
  int rows_minus_one() override { return rows_ - 1; }
  // The width, only once report_columns(true) asked for it (0 before, as for
  // standard output into a file), and the cursor's column and moves.
  int columns() override { return report_columns_ ? cols_ : 0; }
  int cursor_column() override { return wrap_pending_ ? cols_ : col_; }
  void move_cursor(int rows, int columns) override;
  void report_columns(bool on) { report_columns_ = on; }
  // KeyboardBackend.
  void start() override {}
  void stop() override {}
  bool raw() override { return raw_; }
  unsigned char erase_byte() override { return 0x7F; }
  long read(unsigned char* buf, size_t size, int timeout_ms) override;

 private:
  struct Cell {
    unsigned char lead = ' ';
    unsigned char trail = 0;    // the second byte of a double-byte character
    bool continuation = false;  // the right half of a double-byte character
  };
  Cell& at(int r, int c) {
    return cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
  }
  const Cell& at(int r, int c) const {
    return cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
  }
  void put_byte(int& held_lead, unsigned char b, bool text_stream);
  void draw(unsigned char lead, unsigned char trail, int width);
  void clear_cell(int r, int c);
  void line_feed();

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  bool report_columns_ = false;
  bool cursor_visible_ = true;
  size_t bells_ = 0;
  // A lead byte waiting for its trail byte, per stream (-1: none).
  int held_[4] = {-1, -1, -1, -1};

  std::string keys_;
  size_t keys_pos_ = 0;
  bool ended_ = false;
  bool raw_ = true;
  size_t waits_ = 0;
  std::function<void()> wait_hook_;

  CapturedOutput output_;
  CapturedOutput* record_ = &output_;
  std::string transcript_;
};

// Shorthands for tests that only collect output or only give keys as from a
// pipe, over one scripted terminal of 25 x 80 that the process shares. Its
// console half and its keyboard half are installed apart:
// - begin_capture(): console output goes to the shared terminal (a blank
//   screen) and its streams are recorded into *capture; end_capture() gives
//   the console back to the terminal.
// - keyboard_script(): keys come from these bytes as from a pipe (no raw mode)
//   and input ends after them; the keyboard starts afresh.
//   keyboard_script_echo(true) puts the shared terminal in raw mode, so that
//   the line editor echoes. set_keyboard_backend(nullptr) gives the keyboard
//   back to the terminal.
void begin_capture(CapturedOutput* capture);
void end_capture();
void keyboard_script(std::string_view bytes);
void keyboard_script_echo(bool on);

}  // namespace platform

#endif  // DIC_TESTING_SCRIPTED_TERMINAL_H_
