/*
 * Checks the scripted terminal through the console and keyboard functions that dic itself calls,
 * so the guard, the output buffer and the key decoding are exercised along with the screen model.
 * The screen tests write through the streams and compare rows, cursor and recorded bytes. The key
 * tests queue bytes or feed them from a hook and compare the key codes read back. A test's
 * terminal is a local that installs itself as both back ends, so it must exist before the first
 * write or read, and two must not overlap.
 */
#include "testing/scripted_terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace platform {
namespace {

// Sends one byte per call, so a double-byte character reaches the screen only through the lead
// byte held between calls. The cast keeps bytes from 80h up from becoming negative.
void teletype(std::string_view sjis) {
  for (char c : sjis) bios_teletype(static_cast<unsigned char>(c));
}

TEST(ScriptedScreen, StreamsShareTheScreenInTheOrderWritten) {
  ScriptedTerminal terminal(5, 20);
  out_write("buffered\n");  // reaches the screen when written out
  teletype("tty");
  err_write("err\n");  // a text stream: LF starts the next line
  out_flush();
  dos_direct_output('d');
  // "tty" and "err" share row 0 because the buffered text arrives only at out_flush(). The line
  // feed of standard error returns to column 0, so "buffered" starts row 1 and "d" lands on row 2.
  EXPECT_EQ(terminal.text(), "ttyerr\nbuffered\nd\n");
  EXPECT_EQ(terminal.output().out, "buffered\nd");
  EXPECT_EQ(terminal.output().err, "err\n");
  EXPECT_EQ(terminal.output().console, "tty");
  EXPECT_EQ(terminal.transcript(), "ttyerr\nbuffered\nd");
  EXPECT_EQ(terminal.cursor_row(), 2);
  EXPECT_EQ(terminal.cursor_col(), 1);
}

TEST(ScriptedScreen, CursorMovesAsOnATerminal) {
  struct Case {
    const char* name;
    std::string teletype;
    std::vector<std::string> rows;
    int row, col;
  };
  const Case cases[] = {
      {"teletype LF keeps the column", "ab\ncd", {"ab", "  cd", "", ""}, 1, 4},
      {"CR and overwrite", "abc\rX", {"Xbc", "", "", ""}, 0, 1},
      {"BS moves back, draws nothing", "abc\b\bZ", {"aZc", "", "", ""}, 0, 2},
      {"BS stops at the left edge", "\b\bq", {"q", "", "", ""}, 0, 1},
      {"TAB to the next stop of 8", "a\tb", {"a       b", "", "", ""}, 0, 9},
      {"TAB stops at the last column", "a\t\tb", {"a        b", "", "", ""}, 0, 9},
      {"the last column waits, then wraps", "0123456789ab", {"0123456789", "ab", "", ""}, 1, 2},
      {"exactly full: the cursor stays on the row", "0123456789", {"0123456789", "", "", ""}, 0, 9},
      {"LF on the last row scrolls", "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}, 3, 1},
      {"double-byte characters take two cells",
       "\x82\xa0"
       "a\x8a\xbf",
       {"あa漢", "", "", ""},
       0,
       5},
      {"a double-byte character does not split at the edge",
       "012345678\x82\xa0",
       {"012345678", "あ", "", ""},
       1,
       2},
      {"overwriting half a double-byte character blanks it",
       "\x82\xa0\x82\xa2\r\bx"
       "\r"
       "a",
       {"a い", "", "", ""},
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh 4 x 10 grid per case keeps the edges near. In "a\t\tb" the tabs go from column 1 to
    // 8 and then to 9, where "b" is drawn and the cursor waits. In the last case "x" replaces the
    // left half of the first character and blanks its right half, which leaves the gap in "a い".
    ScriptedTerminal terminal(4, 10);
    teletype(c.teletype);
    EXPECT_EQ(terminal.screen(), c.rows);
    EXPECT_EQ(terminal.cursor_row(), c.row);
    EXPECT_EQ(terminal.cursor_col(), c.col);
  }
}

TEST(ScriptedScreen, OwnControlsAreNoText) {
  ScriptedTerminal terminal(25, 80);
  EXPECT_EQ(bios_rows_minus_one(), 24);
  EXPECT_TRUE(terminal.cursor_visible());
  // The cursor shape calls and the bell change only their own state; the transcript and the cursor
  // position below show that nothing was drawn for them.
  bios_set_cursor_shape(0x2000);
  EXPECT_FALSE(terminal.cursor_visible());
  teletype("here");
  console_bell();
  bios_set_cursor_shape(0x0607);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.row(0), "here");
  EXPECT_EQ(terminal.cursor_row(), 0);
  EXPECT_EQ(terminal.cursor_col(), 4);
  EXPECT_EQ(terminal.bells(), 1u);
  EXPECT_EQ(terminal.transcript(), "here");
}

// Control bytes in text show as the stand-in on the screen as in the streams;
// a lead byte before a control byte is a lone one (the geta mark).
TEST(ScriptedScreen, ControlBytesInTextShowAsTheStandIn) {
  ScriptedTerminal terminal(3, 40);
  teletype("a\x1b[31mb\x07\x7f\x9b\x1b[0m\r\n");
  out_write("\x81\x1b]0;title\x07|\x80\xfd\n");
  out_flush();
  EXPECT_EQ(terminal.output().console, "a?[31mb??\x9b?[0m\r\n");
  EXPECT_EQ(terminal.output().out, "\x81?]0;title?|??\n");
  // The guard has already turned ESC into "?" (3Fh), which is below the trail byte range. The 9Bh
  // before it is therefore drawn as a lone lead byte, and "?" follows in its own cell.
  EXPECT_EQ(terminal.row(0), "a?[31mb??\xE3\x80\x93?[0m");
  EXPECT_EQ(terminal.row(1), "\xE3\x80\x93?]0;title?|??");
}

TEST(ScriptedKeys, TypedAheadThenEndOfInput) {
  ScriptedTerminal terminal;
  terminal.type("a\x1b[B");
  EXPECT_EQ(bios_key_read(), 0x1E61);
  EXPECT_EQ(bios_key_read(), 0x5000);  // Down
  // The queue is empty and there is no hook, so this blocking read ends the input. It is the only
  // one counted as a wait, since the earlier reads found bytes queued.
  EXPECT_EQ(bios_key_read(), kEndOfInput);
  EXPECT_EQ(terminal.waits(), 1u);
}

// One key per wait; a lone Escape is a key even when more keys follow later,
// and polls between waits find nothing.
TEST(ScriptedKeys, OneKeyPerWait) {
  ScriptedTerminal terminal;
  std::vector<size_t> seen;
  terminal.feed_one_at_a_time({"\x1b", "b"}, [&](size_t given) {
    seen.push_back(given);
    teletype("w");
  });
  // With a hook set, a poll on an empty queue finds nothing and does not end the input. The same
  // poll after the last wait reports the end, because that state stays.
  EXPECT_EQ(bios_key_check(), 0);
  EXPECT_EQ(bios_key_read(), kKeyEscape);
  EXPECT_EQ(bios_key_check(), 0);
  EXPECT_EQ(bios_key_read(), 0x3062);
  EXPECT_EQ(bios_key_read(), kEndOfInput);
  EXPECT_EQ(bios_key_check(), kEndOfInput);
  // The third call comes after both keys were given; it types nothing, which ends the input. Each
  // call also writes one "w", so the row counts the waits.
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(terminal.row(0), "www");
}

// Raw mode by default: the line editor echoes; from a pipe it does not.
TEST(ScriptedKeys, RawModeAndPipe) {
  env_set("DICCHARSET", "UTF-8");
  charset_reset();
  for (bool raw : {true, false}) {
    SCOPED_TRACE(raw);
    ScriptedTerminal terminal(3, 20);
    terminal.set_raw(raw);
    terminal.type(
        "ab\x7f"
        "c\r");
    char line[16];
    // In raw mode 7Fh is the erase byte and removes "b", leaving "ac", 2 bytes. From a pipe it is
    // ordinary data, so "a", "b", 7Fh and "c" make 4, and nothing is echoed.
    EXPECT_EQ(read_input_line(line, sizeof line), raw ? 2 : 4);
    EXPECT_EQ(terminal.text(), raw ? "ac\n" : "");
  }
}

}  // namespace
}  // namespace platform
