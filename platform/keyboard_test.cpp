#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "testing/scripted_terminal.h"

namespace platform {
namespace {

// Key bytes as an xterm sends them.
#define F1 "\x1bOP"
#define F2 "\x1bOQ"
#define F3 "\x1bOR"
#define F4 "\x1bOS"
#define F5 "\x1b[15~"
#define DEL "\x1b[3~"
#define INS "\x1b[2~"
#define UP "\x1b[A"
#define DOWN "\x1b[B"
#define LEFT "\x1b[D"
#define RIGHT "\x1b[C"
#define HOME "\x1b[H"
#define END "\x1b[F"
#define ALT_B "\x1b[98;3u"
#define ALT_F "\x1b[102;3u"
#define BS "\x7f"
#define ERASED "\b \b"

const std::vector<std::string> kNoLines;

class KeyboardTest : public testing::Test {
 protected:
  // Shift-JIS as the user's charset, so that bytes pass unchanged.
  void SetUp() override { use_charset("CP932"); }
  void TearDown() override {
    env_set("DICCHARSET", nullptr);
    charset_reset();
  }
  static void use_charset(const char* name) {
    env_set("DICCHARSET", name);
    charset_reset();
  }
  static std::vector<int> read_all() {
    std::vector<int> words;
    for (int w; (w = bios_key_read()) != kEndOfInput;) words.push_back(w);
    return words;
  }
};

// A keystroke seen with AH=11h stays in the buffer for AH=10h; at the end of
// input every call says so, again and again.
TEST_F(KeyboardTest, PeekThenReadThenEndOfInput) {
  keyboard_script("ab");
  EXPECT_EQ(bios_key_check(), 0x1E61);
  EXPECT_EQ(bios_key_wait(), 0x1E61);
  EXPECT_EQ(bios_key_read(), 0x1E61);
  EXPECT_EQ(bios_key_wait(), 0x3062);
  EXPECT_EQ(bios_key_read(), 0x3062);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bios_key_check(), kEndOfInput);
    EXPECT_EQ(bios_key_wait(), kEndOfInput);
    EXPECT_EQ(bios_key_read(), kEndOfInput);
    EXPECT_EQ(dos_read_char_no_echo(), kEndOfInput);
    EXPECT_EQ(dos_direct_input(), kEndOfInput);
  }
}

// More keys than the 16-word buffer holds are all delivered, in order.
TEST_F(KeyboardTest, LongInputIsNotLost) {
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += (i % 2 ? F1 : "q");
  keyboard_script(keys);
  std::vector<int> words = read_all();
  ASSERT_EQ(words.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(words[static_cast<size_t>(i)], i % 2 ? 0x3B00 : 0x1071);
}

// A lone ESC at the end of a pipe's bytes is Escape; ESC with a letter is
// Escape and the letter.
TEST_F(KeyboardTest, EscapeFromAPipe) {
  keyboard_script(
      "\x1bq\x1b"
      "1\x1b");
  EXPECT_EQ(read_all(), (std::vector<int>{0x011B, 0x1071, 0x7800, 0x011B}));
}

TEST_F(KeyboardTest, DosCharacterServices) {
  keyboard_script(F1 "a\x1b[5~\r");
  EXPECT_EQ(dos_read_char_no_echo(), 0);
  EXPECT_EQ(dos_read_char_no_echo(), 0x3B);
  EXPECT_EQ(dos_read_char_no_echo(), 'a');
  EXPECT_EQ(dos_direct_input(), 0);
  EXPECT_EQ(dos_direct_input(), 0x49);
  EXPECT_EQ(dos_direct_input(), '\r');
  EXPECT_EQ(dos_direct_input(), kEndOfInput);
  EXPECT_EQ(dos_read_char_no_echo(), kEndOfInput);
}

// Text in the user's charset becomes Shift-JIS, one keystroke per byte with
// scan code 0.
TEST_F(KeyboardTest, TextBecomesShiftJisKeystrokes) {
  static const struct {
    const char* charset;
    const char* bytes;
    std::vector<int> words;
    // clang-format off
  } kRows[] = {
      {"UTF-8", "あ", {0x82, 0xA0}},
      {"UTF-8", "aｱ", {0x1E61, 0xB1}},
      {"UTF-8", "\xf0\x9f\x98\x80", {0x81, 0xAC}},  // no Shift-JIS form: 〓
      {"UTF-8", "\xe3\x81", {}},                    // cut off at the end: dropped
      {"EUC-JP", "\xa4\xa2", {0x82, 0xA0}},
      {"CP932", "\x82\xa0", {0x82, 0xA0}},
      {"CP932", "\xe0\x40", {0xE0, 0x40}},
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.charset);
    use_charset(row.charset);
    keyboard_script(row.bytes);
    EXPECT_EQ(read_all(), row.words);
  }
}

struct EditorRow {
  const char* name;
  const char* template_text;  // the previous line
  int max;                    // byte 0 of the record
  const char* keys;
  int rc;
  const char* line;
  const char* echo;  // nullptr: not checked
};

// The DOS line editor with its template keys.
TEST_F(KeyboardTest, LineEditor) {
  // clang-format off
  static const EditorRow kRows[] = {
      {"typed", "", 162, "hello\r", 0, "hello", "hello\r"},
      {"LF ends the line too", "", 162, "ab\n", 0, "ab", "ab\r"},
      {"F3 copies the template", "hello", 162, F3 "\r", 0, "hello", "hello\r"},
      {"F1 one character", "hello", 162, F1 F1 "\r", 0, "he", "he\r"},
      {"Right is F1", "hello", 162, RIGHT RIGHT RIGHT "\r", 0, "hel", nullptr},
      {"typing overwrites", "hello", 162, "J" F3 "\r", 0, "Jello", nullptr},
      {"insert", "hello", 162, INS "J" F3 "\r", 0, "Jhello", nullptr},
      {"insert toggled off", "hello", 162, INS "J" INS "e" F3 "\r", 0, "Jeello", nullptr},
      {"Del skips one", "hello", 162, DEL F3 "\r", 0, "ello", nullptr},
      {"F2 copies up to", "hello world", 162, F2 "o\r", 0, "hell", nullptr},
      {"F2 twice", "abcabc", 162, F2 "c" F2 "c\r", 0, "abcab", nullptr},
      {"F2 not found", "hello", 162, F2 "z\r", 0, "", nullptr},
      {"F2 then an extended key", "hello", 162, F2 F1 F1 "\r", 0, "h", nullptr},
      {"F4 skips up to", "hello world", 162, F4 "w" F3 "\r", 0, "world", nullptr},
      {"F4 not found", "hello", 162, F4 "z" F3 "\r", 0, "hello", nullptr},
      {"F5 makes the template", "", 162, "abc" F5 "x" F3 "\r", 0, "xbc",
       "abc" ERASED ERASED ERASED "xbc\r"},
      {"Up recalls the template", "hello", 162, "xy" UP "\r", 0, "hello", "xy" ERASED ERASED "hello\r"},
      {"Esc cancels the line", "hello", 162, "xyz\x1bq" F3 "\r", 0, "qello",
       "xyz" ERASED ERASED ERASED "qello\r"},
      {"Esc at the end of input", "", 162, "xyz\x1b", kEndOfInput, "", nullptr},
      {"Backspace", "", 162, "abc" BS BS "d\r", 0, "ad", "abc" ERASED ERASED "d\r"},
      {"Backspace moves the template back", "hello", 162, "xy" BS F3 "\r", 0, "xello", nullptr},
      {"Backspace on an empty line", "", 162, BS "a\r", 0, "a", "a\r"},
      {"Ctrl+H erases too", "", 162, "ab\x08\r", 0, "a", nullptr},
      {"Left moves back over a character", "", 162, "abc" LEFT "d\r", 0, "abdc", "abc\bdc\bc\r"},
      {"Backspace takes a double-byte character whole", "", 162, "a\x82\xa0" BS "\r", 0, "a",
       "a\x82\xa0" ERASED ERASED "\r"},
      {"F1 copies a double-byte character whole", "\x82\xa0\x82\xa2", 162, F1 "\r", 0, "\x82\xa0", nullptr},
      {"a character typed over a double-byte one", "\x82\xa0\x82\xa2", 162, "x" F3 "\r", 0, "x\x82\xa2",
       nullptr},
      {"F2 with a double-byte target", "a\x82\xa0" "b\x82\xa2" "c", 162, F2 "\x82\xa2\r", 0, "a\x82\xa0" "b",
       nullptr},
      {"full: refused with a beep", "", 4, "abcde\r", 0, "abc", "abc\a\a\r"},
      {"a double-byte character does not fit", "", 3, "a\x82\xa0" "b\r", 0, "ab", "a\ab\r"},
      {"F3 up to the limit", "hel", 4, INS "x" F3 "\r", 0, "xhe", "xhe\a\r"},
      {"room for the CR only", "", 1, "a\r", 0, "", "\a\r"},
      {"template as long as the maximum is ignored", "abcd", 4, F3 "\r", 0, "", nullptr},
      {"Ctrl+D on an empty line", "hello", 162, "\x04", kEndOfInput, "", ""},
      {"Ctrl+D within a line", "", 162, "ab\x04\r", 0, "ab", nullptr},
      {"end of input within a line", "", 162, "abc", kEndOfInput, "abc", nullptr},
      {"no input at all", "", 162, "", kEndOfInput, "", nullptr},
      {"Tab is kept, shown as a blank", "", 162, "a\tb\r", 0, "a\tb", "a b\r"},
      {"control characters are left out", "", 162, "a\x07" "b\x1a\r", 0, "ab", "ab\r"},
      {"other keys do nothing", "hello", 162, "\x1b[6~\x1b[24~\x1b[H" "a\r", 0, "a", "a\r"},
      {"a lead byte without its trail is dropped", "", 162, "a\x82\r", 0, "a", "a\r"},
  };
  // clang-format on
  for (const EditorRow& row : kRows) {
    SCOPED_TRACE(row.name);
    ScriptedTerminal terminal;  // raw mode: the editor echoes
    terminal.type(row.keys);
    unsigned char record[2 + 256] = {};
    record[0] = static_cast<unsigned char>(row.max);
    const size_t tlen = std::strlen(row.template_text);
    record[1] = static_cast<unsigned char>(tlen);
    std::memcpy(record + 2, row.template_text, tlen);
    record[2 + tlen] = '\r';
    const int rc = dos_buffered_input(record);
    const CapturedOutput& captured = terminal.output();
    EXPECT_EQ(rc, row.rc);
    const std::string line(row.line);
    EXPECT_EQ(record[1], line.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), line);
    EXPECT_EQ(record[2 + record[1]], '\r');
    if (row.echo) {
      // A beep (\a in the table) is the bell control, not text.
      std::string echo = row.echo;
      const size_t beeps = static_cast<size_t>(std::count(echo.begin(), echo.end(), '\a'));
      echo.erase(std::remove(echo.begin(), echo.end(), '\a'), echo.end());
      EXPECT_EQ(captured.console, echo);
      EXPECT_EQ(terminal.bells(), beeps);
    }
    EXPECT_EQ(captured.out, "");
  }
}

// Ctrl+U and Ctrl+W, with and without a history; Up and Down through a
// history whose newest line is the template ("c"), and through one that
// the template is not in ("x": a line made the template with F5).
TEST_F(KeyboardTest, LineEditorHistoryAndLineKeys) {
  const std::vector<std::string> history = {"a", "b", "c"};
  struct Row {
    const char* name;
    const char* template_text;
    const std::vector<std::string>* history;
    const char* keys;
    const char* line;
    const char* echo;
  };
  // clang-format off
  const Row kRows[] = {
      {"Ctrl+U clears the line", "hello", nullptr, "xyz\x15" F3 "\r", "hello",
       "xyz" ERASED ERASED ERASED "hello\r"},
      {"Ctrl+W erases a word", "", nullptr, "foo bar\x17" "baz\r", "foo baz", nullptr},
      {"Ctrl+W takes the blanks after the word", "", nullptr, "foo bar  \x17\r", "foo ", nullptr},
      {"Ctrl+W takes a full-width blank and a double-byte word", "", nullptr,
       "a \x82\xa0\x81\x40\x17\r", "a ", nullptr},
      {"Ctrl+W twice", "", nullptr, "foo bar\x17\x17\r", "", nullptr},
      {"without a history Up is the template, again and again", "c", nullptr, UP UP DOWN "\r", "c", nullptr},
      {"the first Up is the template", "c", &history, "xy" UP "\r", "c", "xy" ERASED ERASED "c\r"},
      {"further Ups go back", "c", &history, UP UP "\r", "b", "c" ERASED "b\r"},
      {"Up stops at the oldest", "c", &history, UP UP UP UP UP "\r", "a", nullptr},
      {"Down comes back", "c", &history, UP UP UP DOWN "\r", "b", nullptr},
      {"Down past the newest is an empty line", "c", &history, UP UP DOWN DOWN "\r", "", nullptr},
      {"Down before any Up does nothing", "c", &history, "q" DOWN "\r", "q", nullptr},
      {"a template not in the history comes first", "x", &history, UP "\r", "x", nullptr},
      {"then the history", "x", &history, UP UP "\r", "c", nullptr},
      {"the shown line becomes the template", "c", &history, UP UP "\x1b" F1 "\r", "b", nullptr},
      {"and edits as one", "c", &history, UP UP BS F3 "\r", "b", nullptr},
      {"an empty history and template: Up clears the line", "", &kNoLines, "ab" UP "\r", "", nullptr},
  };
  // clang-format on
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScriptedTerminal terminal;
    terminal.type(row.keys);
    unsigned char record[2 + 256] = {162};
    const size_t tlen = std::strlen(row.template_text);
    record[1] = static_cast<unsigned char>(tlen);
    std::memcpy(record + 2, row.template_text, tlen);
    record[2 + tlen] = '\r';
    EXPECT_EQ(dos_buffered_input(record, row.history), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), row.line);
    if (row.echo) {
      EXPECT_EQ(terminal.output().console, row.echo);
    }
  }
}

// A screen of one line as the echo leaves it: a backspace moves the cursor
// left, other bytes are written over what stands at the cursor.
struct ScreenModel {
  std::string cells;
  size_t cursor = 0;
  explicit ScreenModel(std::string_view echo) {
    for (char c : echo) {
      if (c == '\b') {
        if (cursor > 0) --cursor;
      } else if (c == '\r') {
        cursor = 0;
      } else {
        if (cursor >= cells.size()) cells.resize(cursor + 1, ' ');
        cells[cursor++] = c;
      }
    }
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
  }
};

// Moving and editing inside the line. Each row types keys without Enter (the
// editor returns at the end of input): the line and the cursor are checked
// against the record, and the echo against a model of the screen, which must
// show the line with the cursor where the editor has it.
TEST_F(KeyboardTest, LineEditorCursor) {
  struct Row {
    const char* name;
    const char* template_text;
    const char* keys;
    const char* line;
    size_t cursor;  // the column, which is the byte in Shift-JIS
  };
#define WIDE_A "\x82\xa0"
#define WIDE_I "\x82\xa2"
  // clang-format off
  const Row kRows[] = {
      {"Left moves", "", "abc" LEFT LEFT, "abc", 1},
      {"Left stops at the start", "", "ab" LEFT LEFT LEFT, "ab", 0},
      {"typing inserts at the cursor", "", "catxyz" LEFT LEFT LEFT "s", "catsxyz", 4},
      {"Right moves over the line", "", "abc" HOME RIGHT, "abc", 1},
      {"Right at the end copies the template", "hello", "he" LEFT RIGHT RIGHT, "hel", 3},
      {"Home and End", "", "abc" HOME "x" END "y", "xabcy", 5},
      {"Ctrl+A and Ctrl+E", "", "abc\x01" "x\x05" "y", "xabcy", 5},
      {"Delete under the cursor", "", "abcd" HOME RIGHT DEL, "acd", 1},
      {"Delete at the end skips a template character", "hello", DEL F3, "ello", 4},
      {"Ctrl+D within the line deletes", "", "abcd" HOME "\x04", "bcd", 0},
      {"Backspace before the cursor", "", "abcd" LEFT BS, "abd", 2},
      {"Backspace at the start does nothing", "", "ab" HOME BS, "ab", 0},
      {"Ctrl+K kills to the end", "", "hello world" HOME RIGHT RIGHT "\x0b", "he", 2},
      {"Ctrl+K at the end does nothing", "", "abc\x0b", "abc", 3},
      {"Ctrl+U kills to the start", "", "hello world" LEFT LEFT "\x15", "ld", 0},
      {"Ctrl+W erases the word before the cursor", "", "foo bar baz" LEFT LEFT LEFT LEFT "\x17",
       "foo  baz", 4},
      {"Alt+B goes back a word", "", "foo bar baz" ALT_B ALT_B, "foo bar baz", 4},
      {"Alt+B over blanks", "", "foo bar  baz" LEFT LEFT LEFT ALT_B, "foo bar  baz", 4},
      {"Alt+F goes on a word", "", "foo bar baz" HOME ALT_F, "foo bar baz", 3},
      {"Alt+F twice", "", "foo bar baz" HOME ALT_F ALT_F, "foo bar baz", 7},
      {"Escape and b is Alt+B", "", "foo bar baz\x1b" "b", "foo bar baz", 8},
      {"Escape and f is Alt+F", "", "foo bar baz" HOME "\x1b" "f\x1b" "f", "foo bar baz", 7},
      {"Escape and another letter clears the line", "", "foo\x1b" "q", "q", 1},
      {"a wide character is moved over whole", "", "a" WIDE_A "b" LEFT LEFT, "a" WIDE_A "b", 1},
      {"and Right over it", "", "a" WIDE_A "b" HOME RIGHT RIGHT, "a" WIDE_A "b", 3},
      {"and deleted whole", "", "a" WIDE_A "b" HOME RIGHT DEL, "ab", 1},
      {"and erased whole before the cursor", "", WIDE_A WIDE_I LEFT BS, WIDE_I, 0},
      {"a wide character inserted", "", "ab" LEFT WIDE_A, "a" WIDE_A "b", 3},
      {"F3 copies at the end of the line", "hello", "x" HOME F3, "xello", 5},
      {"F1 copies at the end of the line", "hello", "x" HOME F1, "xe", 2},
      {"Esc clears from within the line", "", "abc" LEFT LEFT "\x1b", "", 0},
      {"Up from within the line", "hello", "abc" HOME UP, "hello", 5},
  };
  // clang-format on
#undef WIDE_A
#undef WIDE_I
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScriptedTerminal terminal;
    terminal.type(row.keys);
    unsigned char record[2 + 256] = {162};
    const size_t tlen = std::strlen(row.template_text);
    record[1] = static_cast<unsigned char>(tlen);
    std::memcpy(record + 2, row.template_text, tlen);
    record[2 + tlen] = '\r';
    EXPECT_EQ(dos_buffered_input(record), kEndOfInput);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), row.line);
    const ScreenModel screen(terminal.output().console);
    EXPECT_EQ(screen.cells, row.line);
    EXPECT_EQ(screen.cursor, row.cursor);
  }
}

// A line wider than the window, edited across the wrap: after the keys, the
// screen (a 20-column terminal, the line after a prompt of two columns) shows
// the line as a model lays it out, the cursor on its byte. The model wraps at
// the margin and puts a double-byte character that does not fit in the last
// column on the next row, that column blank.
TEST_F(KeyboardTest, LineEditorAcrossTheWrap) {
  constexpr int kCols = 20;
  const std::string prompt = "> ";
  struct Row {
    const char* name;
    const char* keys;
    const char* line;
    size_t cursor;  // a byte of the line
  };
#define WIDE_A "\x82\xa0"
#define X10 "abcdefghij"
  // clang-format off
  const Row kRows[] = {
      {"typed past the margin", X10 X10 "klm", X10 X10 "klm", 23},
      {"Left back over the wrap", X10 X10 "klm" LEFT LEFT LEFT LEFT LEFT LEFT, X10 X10 "klm", 17},
      {"Left to the start", X10 X10 "klm" HOME, X10 X10 "klm", 0},
      {"Home then End", X10 X10 "klm" HOME END, X10 X10 "klm", 23},
      {"Right forward over the wrap", X10 X10 "klm" HOME RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT
       RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT, X10 X10 "klm", 19},
      {"insert before the wrap pushes the rest over it", X10 X10 "klm" HOME "XY",
       "XY" X10 X10 "klm", 2},
      {"insert on the second row", X10 X10 "klm" LEFT LEFT "Z", X10 X10 "kZlm", 22},
      {"Delete before the wrap pulls the rest back", X10 X10 "klm" HOME DEL DEL DEL,
       "defghij" X10 "klm", 0},
      {"Backspace over the wrap at the end", X10 "abcdefgh" "xyz" BS BS BS, X10 "abcdefgh", 18},
      {"Backspace at the margin", X10 "abcdefgh" "x" BS, X10 "abcdefgh", 18},
      {"a line that ends at the margin", X10 "abcdefgh", X10 "abcdefgh", 18},
      {"and back from it", X10 "abcdefgh" LEFT, X10 "abcdefgh", 17},
      {"Ctrl+K from the first row", X10 X10 "klm" HOME RIGHT RIGHT "\x0b", "ab", 2},
      {"Escape clears both rows", X10 X10 "klm" LEFT LEFT "\x1b", "", 0},
      {"a wide character at the last column goes to the next row",
       X10 "abcdefg" WIDE_A "z", X10 "abcdefg" WIDE_A "z", 20},
      {"and Left onto it", X10 "abcdefg" WIDE_A "z" LEFT LEFT, X10 "abcdefg" WIDE_A "z", 17},
      {"and back to the end", X10 "abcdefg" WIDE_A "z" LEFT LEFT END, X10 "abcdefg" WIDE_A "z", 20},
      {"a wide character moved onto the margin by an insert",
       X10 "abcdef" WIDE_A "z" HOME "Q", "Q" X10 "abcdef" WIDE_A "z", 1},
      {"and moved off it by a delete",
       X10 "abcdefg" WIDE_A "z" HOME DEL, "bcdefghij" "abcdefg" WIDE_A "z", 0},
  };
  // clang-format on
#undef WIDE_A
#undef X10
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ScriptedTerminal terminal(6, kCols);
    terminal.report_columns(true);
    bios_teletype_run(prompt);
    terminal.type(row.keys);
    unsigned char record[2 + 256] = {162};
    record[2] = '\r';
    EXPECT_EQ(dos_buffered_input(record), kEndOfInput);
    const std::string line(reinterpret_cast<char*>(record + 2), record[1]);
    EXPECT_EQ(line, row.line);

    // The model: prompt and line laid out in rows, and the cursor's cell.
    std::vector<std::string> rows(1);
    size_t col = 0;
    int cursor_row = -1, cursor_col = -1;
    bool at_margin = false;
    const std::string all = prompt + line;
    for (size_t i = 0;;) {
      const size_t w = i < all.size() && static_cast<unsigned char>(all[i]) >= 0x81 ? 2 : 1;
      if (col + w > static_cast<size_t>(kCols)) {
        rows.emplace_back();
        col = 0;
      }
      if (i == prompt.size() + row.cursor) {
        cursor_row = static_cast<int>(rows.size()) - 1;
        cursor_col = static_cast<int>(col);
      }
      if (i >= all.size()) {
        // At the margin the terminal's cursor may wait in the last column
        // (after typing) or stand at the start of the next row.
        at_margin = col == 0 && i == prompt.size() + row.cursor && rows.size() > 1;
        if (at_margin) rows.pop_back();
        break;
      }
      rows.back() += w == 1 ? std::string(1, all[i]) : all.substr(i, 2);
      col += w;
      i += w;
    }
    for (int r = 0; r < 6; ++r) {
      std::string want = r < static_cast<int>(rows.size()) ? sjis_to_utf8(rows[r]) : "";
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_EQ(terminal.row(r), want) << "row " << r;
    }
    if (at_margin && terminal.cursor_row() == cursor_row - 1) {
      EXPECT_EQ(terminal.cursor_col(), kCols - 1);
    } else {
      EXPECT_EQ(terminal.cursor_row(), cursor_row);
      EXPECT_EQ(terminal.cursor_col(), cursor_col);
    }
  }
}

// A line that is full refuses a character typed inside it, Enter within the
// line takes the whole line and leaves the cursor after it, and Escape with
// a letter from a pipe is no Alt key.
TEST_F(KeyboardTest, LineEditorCursorEdges) {
  ScriptedTerminal terminal;
  terminal.type("abc" LEFT "x\r");
  unsigned char full[2 + 8] = {4};
  EXPECT_EQ(dos_buffered_input(full), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full + 2), full[1]), "abc");
  EXPECT_EQ(terminal.bells(), 1u);

  ScriptedTerminal again;
  again.type("abcd" HOME RIGHT "\r");
  unsigned char record[2 + 256] = {162};
  EXPECT_EQ(dos_buffered_input(record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), "abcd");
  const std::string& echo = again.output().console;
  ASSERT_FALSE(echo.empty());
  EXPECT_EQ(echo.back(), '\r');
  EXPECT_EQ(ScreenModel(echo.substr(0, echo.size() - 1)).cursor, 4u);

  // From a pipe, Escape and b stay two keys: the line is cleared, b typed.
  keyboard_script(
      "foo\x1b"
      "bar\r");
  unsigned char piped[2 + 256] = {162};
  EXPECT_EQ(dos_buffered_input(piped), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(piped + 2), piped[1]), "bar");
}

// A cut template, the limit of 161 characters, and the keystroke that began
// the line.
TEST_F(KeyboardTest, LineEditorRecord) {
  // Given a template whose length byte reaches past its CR,
  unsigned char record[2 + 256] = {162, 5, 'a', 'b', '\r', 'c', 'd'};
  keyboard_script(F3 "\r");
  // when F3 is pressed, only the text up to the CR is copied.
  EXPECT_EQ(dos_buffered_input(record), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 2), record[1]), "ab");

  // 161 characters fit in a record of 162; the next is refused.
  std::string keys(170, 'x');
  keyboard_script(keys + "\r");
  unsigned char big[2 + 256] = {162, 0};
  EXPECT_EQ(dos_buffered_input(big), 0);
  EXPECT_EQ(big[1], 161);
  EXPECT_EQ(big[2 + 161], '\r');

  // The prompt looks at the first keystroke, which then begins the line.
  keyboard_script("/quit\r");
  EXPECT_EQ(bios_key_wait(), 0x352F);
  unsigned char line[2 + 256] = {162, 0};
  EXPECT_EQ(dos_buffered_input(line), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 2), line[1]), "/quit");

  // A maximum of 0 reads nothing.
  keyboard_script("a");
  unsigned char none[4] = {0, 3};
  EXPECT_EQ(dos_buffered_input(none), 0);
  EXPECT_EQ(none[1], 0);
  EXPECT_EQ(bios_key_check(), 0x1E61);

  // Without a terminal nothing is echoed.
  keyboard_script("ab\r");
  CapturedOutput captured;
  begin_capture(&captured);
  unsigned char quiet[2 + 256] = {162, 0};
  EXPECT_EQ(dos_buffered_input(quiet), 0);
  end_capture();
  EXPECT_EQ(captured.console, "");
}

// Lines of standard input without a terminal: the bytes up to the line end.
TEST_F(KeyboardTest, ReadInputLineFromAPipe) {
  static const struct {
    const char* charset;
    const char* input;
    size_t size;
    std::vector<std::string> lines;  // then end of input
    // clang-format off
  } kRows[] = {
      {"CP932", "2\n", 162, {"2"}},
      {"CP932", "2\r\n3\n", 162, {"2", "3"}},
      {"CP932", "", 162, {}},
      {"CP932", "\n\n", 162, {"", ""}},
      {"CP932", "abc", 162, {"abc"}},
      {"CP932", "abcdef\nxy\n", 4, {"abc", "xy"}},
      {"CP932", "a\x82\xa0\n", 3, {"a"}},
      {"CP932", "\x1b[A\n", 162, {"\x1b[A"}},  // bytes, not keys
      {"UTF-8", "あい\n", 162, {"\x82\xa0\x82\xa2"}},
      {"EUC-JP", "\xa4\xa2\n", 162, {"\x82\xa0"}},
  };
  // clang-format on
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.input);
    use_charset(row.charset);
    keyboard_script(row.input);
    for (const std::string& expected : row.lines) {
      char buf[256];
      ASSERT_EQ(read_input_line(buf, row.size), static_cast<int>(expected.size()));
      EXPECT_EQ(std::string(buf), expected);
    }
    char buf[256];
    EXPECT_EQ(read_input_line(buf, row.size), kEndOfInput);
    EXPECT_EQ(read_input_line(buf, row.size), kEndOfInput);
  }
}

// A key already looked at starts the line; on a terminal the line editor
// reads it with echo, and the line end is echoed as CR LF.
TEST_F(KeyboardTest, ReadInputLineAfterAKeyAndWithEcho) {
  keyboard_script("12\n");
  EXPECT_EQ(bios_key_wait(), 0x0231);
  char buf[16];
  EXPECT_EQ(read_input_line(buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "12");

  keyboard_script("ab" BS "c\r\x04");
  keyboard_script_echo(true);
  CapturedOutput captured;
  begin_capture(&captured);
  EXPECT_EQ(read_input_line(buf, sizeof buf), 2);
  EXPECT_EQ(read_input_line(buf, sizeof buf), kEndOfInput);
  end_capture();
  EXPECT_STREQ(buf, "ac");
  EXPECT_EQ(captured.console, "ab" ERASED "c\r\n");
}

// Whatever was written to standard output is out before a wait.
TEST_F(KeyboardTest, OutputIsFlushedBeforeAWait) {
  keyboard_script("a\r");
  CapturedOutput captured;
  begin_capture(&captured);
  out_write(">");
  unsigned char record[2 + 256] = {162, 0};
  EXPECT_EQ(dos_buffered_input(record), 0);
  end_capture();
  EXPECT_EQ(captured.out, ">");
}

}  // namespace
}  // namespace platform
