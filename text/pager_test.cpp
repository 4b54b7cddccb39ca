#include "text/pager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/write_failure.h"
#include "testing/allocation_failure.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/program_test.h"
#include "tests/redirect.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"

namespace dic {
namespace {

using testing_support::concat;

using authoring::Book;
using authoring::Text;

// A prompt and its wiping: return to the line start, blanks over the twelve characters, and return
// again, so the next line starts at column 0.
const char kMore[] = "--- more ---\r            \r";
const char kHitReturn[] = "Hit Return Key >\r                 \r";

class PagerTest : public testing_support::ProgramTest {
 protected:
  PagerTest() : ProgramTest("CP932") {}
  void SetUp() override {
    ProgramTest::SetUp();
    session().settings.text = 1;  // lines and prompts both reach standard output, in order
    platform::begin_capture(&captured_);
  }
  void TearDown() override {
    platform::end_capture();
    reset_line_store(session().display, false);
  }

  // A menu of n numbered lines in a fresh book; returns its position.
  authoring::Position open_menu(int n) {
    Text text;
    for (int i = 1; i <= n; ++i) text.narrow(true).chars(label(i)).narrow(false).line_break();
    return open_menu_text(text);
  }
  authoring::Position open_menu_text(const Text& text) {
    Book book;
    book.add_entry("e", Text().chars("x"));
    book.set_menu(text);
    std::vector<uint8_t> image = book.build();
    std::string path = dir_.file("book" + std::to_string(images_++) + ".img");
    EXPECT_TRUE(authoring::write_file(path, image));
    EXPECT_EQ(open_source(session().book, false, path.c_str()), 0);
    return authoring::Position{book.menu_block(), 0};
  }

  static std::string label(int i) { return concat({"L", std::to_string(i)}); }
  // Lines from..to as the console shows them.
  static std::string shown(int from, int to) {
    std::string all;
    for (int i = from; i <= to; ++i) all += label(i) + "\r\n";
    return all;
  }
  int display(authoring::Position at) {
    int result = page_display(session().display, at.block, at.offset);
    platform::out_flush();
    return result;
  }

  platform::CapturedOutput captured_;
  testing_support::TestDir dir_;
  int images_ = 0;
};

TEST_F(PagerTest, PagesOfAMenu) {
  session().settings.line = 24;
  authoring::Position at = open_menu(60);
  platform::keyboard_script("  \r");
  EXPECT_EQ(display(at), 0);
  EXPECT_EQ(captured_.out,
            shown(1, 23) + kMore + shown(24, 47) + kMore + shown(48, 60) + kHitReturn);
  EXPECT_EQ(platform::dos_read_char_no_echo(), platform::kEndOfInput);
}

// The screen of a 25-row terminal after each key: the page holds `line` - 1
// text lines and the prompt, the prompt is wiped before the next page, and the
// lines scroll up as a terminal scrolls them.
TEST_F(PagerTest, ScreenByScreenOnATerminal) {
  session().settings.text = 0;  // lines through the teletype, prompts on standard output
  session().settings.line = 24;
  authoring::Position at = open_menu(60);
  platform::ScriptedTerminal terminal(25, 80);
  // Rows from the labels first..last, starting at row `top`, and a last text.
  auto screen = [](int top, int first, int last, int text_row, const std::string& text) {
    std::vector<std::string> rows(25);
    for (int i = first; i <= last; ++i) rows[static_cast<size_t>(top + i - first)] = label(i);
    rows[static_cast<size_t>(text_row)] = text;
    return rows;
  };
  struct Wait {
    std::vector<std::string> rows;
    int cursor_row, cursor_col;
  };
  const Wait waits[] = {
      {screen(0, 1, 23, 23, "--- more ---"), 23, 12},
      {screen(0, 24, 47, 24, "--- more ---"), 24, 12},
      {screen(0, 37, 47, 24, "Hit Return Key >"), 24, 16},
  };
  terminal.feed_one_at_a_time({" ", "x", "\r"}, [&](size_t given) {
    SCOPED_TRACE(given);
    ASSERT_LT(given, std::size(waits));
    std::vector<std::string> expected = waits[given].rows;
    if (given == 2) {
      for (int i = 48; i <= 60; ++i) expected[static_cast<size_t>(i - 37)] = label(i);
    }
    EXPECT_EQ(terminal.screen(), expected);
    EXPECT_EQ(terminal.cursor_row(), waits[given].cursor_row);
    EXPECT_EQ(terminal.cursor_col(), waits[given].cursor_col);
  });
  EXPECT_EQ(display(at), 0);
  EXPECT_EQ(terminal.waits(), 3u);
  // The last prompt is wiped; the cursor waits at the start of its row.
  std::vector<std::string> last = screen(0, 37, 60, 24, "");
  EXPECT_EQ(terminal.screen(), last);
  EXPECT_EQ(terminal.cursor_row(), 24);
  EXPECT_EQ(terminal.cursor_col(), 0);
}

TEST_F(PagerTest, MenuModeShowsTheLinesDecodedAhead) {
  session().settings.line = 24;
  session().settings.menu = true;
  struct Case {
    int lines;
    std::string expected;
    const char* keys;
  };
  const Case cases[] = {
      {12, shown(1, 12) + kHitReturn, "\r"},
      {45, shown(1, 23) + kMore + shown(24, 45) + kHitReturn, " \r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    captured_.out.clear();
    authoring::Position at = open_menu(c.lines);
    platform::keyboard_script(c.keys);
    EXPECT_EQ(display(at), 0);
    EXPECT_EQ(captured_.out, c.expected);
    EXPECT_EQ(session().display.line_store.current, nullptr);
    EXPECT_TRUE(session().display.line_store.storing_off);
  }
}

TEST_F(PagerTest, MenuModeOutOfMemory) {
  session().settings.menu = true;
  authoring::Position at = open_menu(12);
  platform::fail_allocations(5);
  platform::keyboard_script("\r");
  EXPECT_EQ(display(at), -1);
  EXPECT_EQ(captured_.err, "Menu Memory Alloc Error\n");
  EXPECT_EQ(captured_.out, "");
  EXPECT_EQ(session().display.line_store.current, nullptr);
}

TEST_F(PagerTest, EscapeOrEndOfInputStopsAtOnce) {
  session().settings.line = 24;
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {{"escape", "\x1b"}, {"end of input", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    captured_.out.clear();
    authoring::Position at = open_menu(60);
    platform::keyboard_script(c.keys);
    EXPECT_EQ(display(at), -1);
    EXPECT_EQ(captured_.out, shown(1, 23) + kMore);
  }
}

TEST_F(PagerTest, ExtendedKeyAtAPromptIsReadWhole) {
  session().settings.line = 3;
  authoring::Position at = open_menu(4);
  platform::keyboard_script("\x1bOP\r");  // F1: 0 and then its scan code
  EXPECT_EQ(display(at), 0);
  EXPECT_EQ(captured_.out, shown(1, 2) + kMore + shown(3, 4) + kHitReturn);
  EXPECT_EQ(platform::dos_read_char_no_echo(), platform::kEndOfInput);
}

TEST_F(PagerTest, EndOfInputAtTheLastPromptEndsTheDisplay) {
  authoring::Position at = open_menu(2);
  platform::keyboard_script("");
  // The final prompt ignores what it reads, so the result is 0 here, while the end of input at a
  // page prompt gives -1.
  EXPECT_EQ(display(at), 0);
  EXPECT_EQ(captured_.out, shown(1, 2) + kHitReturn);
}

TEST_F(PagerTest, AThousandLinesAtMost) {
  // A page length of 0 or below gives no page ends at all.
  for (int16_t line : {0, -5, 2000}) {
    SCOPED_TRACE(line);
    session().settings.line = line;
    captured_.out.clear();
    authoring::Position at = open_menu(1005);
    platform::keyboard_script("\r");
    EXPECT_EQ(display(at), 0);
    EXPECT_EQ(captured_.out, shown(1, 1000) + kHitReturn);
  }
}

TEST_F(PagerTest, PageLengthOfOne) {
  session().settings.line = 1;
  authoring::Position at = open_menu(3);
  platform::keyboard_script("abc\r");
  EXPECT_EQ(display(at), 0);
  EXPECT_EQ(captured_.out,
            kMore + shown(1, 1) + kMore + shown(2, 2) + kMore + shown(3, 3) + kHitReturn);
}

TEST_F(PagerTest, UnreadableTextFailsToStart) {
  EXPECT_EQ(page_display(session().display, 100000, 0), -1);
  platform::out_flush();
  EXPECT_EQ(captured_.out, "");
}

TEST_F(PagerTest, ConsoleWriteLine) {
  const char line[] = "a\x01\x07\b\tb\x1b\n";
  struct Case {
    int16_t text;
    bool skip;
    std::string out, console;
  };
  const Case cases[] = {
      // ESC is no byte the console drops; the guard of the console shows it
      // as a question mark.
      {1, false, "a\b\tb?\r", ""}, {2, false, "a\b\tb?\r", ""}, {0, false, "", "a\b\tb?\r"},
      {1, true, "", ""},           {0, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << (c.skip ? " skipping" : ""));
    captured_ = platform::CapturedOutput();
    session().settings.text = c.text;
    session().display.console_writer.skip_flag = c.skip;
    console_write_line(session().display, line);
    platform::out_flush();
    EXPECT_EQ(captured_.out, c.out);
    EXPECT_EQ(captured_.console, c.console);
  }
}

TEST_F(PagerTest, SkipFlagLeavesTheLineFeed) {
  session().display.console_writer.skip_flag = true;
  console_write_line(session().display, "abc\n");
  put_lf(session().display);
  platform::out_flush();
  EXPECT_EQ(captured_.out, "\n");
}

TEST_F(PagerTest, LineStore) {
  authoring::Position at = open_menu(5);
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  reset_line_store(session().display, true);
  for (int i = 1; i <= 3; ++i)
    ASSERT_STREQ(next_line(session().display), (label(i) + "\n").c_str());
  struct Lookup {
    int16_t index;
    const char* expected;  // nullptr: none
  };
  const Lookup lookups[] = {{0, "L1\n"},  {2, "L3\n"},   {1, "L2\n"},
                            {3, nullptr}, {-1, nullptr}, {1, "L2\n"}};
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.index);
    char* line = stored_line(session().display, l.index);
    if (l.expected == nullptr) {
      EXPECT_EQ(line, nullptr);
    } else {
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line, l.expected);
      EXPECT_EQ(line, session().display.line_store.line_buffer);
    }
  }
  // Lines stored later go after the current one and get the next index.
  EXPECT_STREQ(next_line(session().display), "L4\n");
  EXPECT_STREQ(stored_line(session().display, 3), "L4\n");
  reset_line_store(session().display, false);
  EXPECT_EQ(stored_line(session().display, 0), nullptr);
  EXPECT_STREQ(next_line(session().display), "L5\n");
  EXPECT_EQ(stored_line(session().display, 0), nullptr);
  EXPECT_EQ(next_line(session().display), nullptr);
}

TEST_F(PagerTest, StoringStopsWhenMemoryRunsOut) {
  authoring::Position at = open_menu(5);
  ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
  reset_line_store(session().display, true);
  platform::fail_allocations(2);
  EXPECT_STREQ(next_line(session().display), "L1\n");
  EXPECT_STREQ(next_line(session().display), "L2\n");
  EXPECT_STREQ(next_line(session().display), "L3\n");  // the line still comes
  EXPECT_TRUE(session().display.line_store.storing_off);
  EXPECT_EQ(session().display.line_store.current, nullptr);
  EXPECT_EQ(stored_line(session().display, 0), nullptr);
  EXPECT_STREQ(next_line(session().display), "L4\n");
}

TEST_F(PagerTest, LineWidthFromCols) {
  Text text;
  text.narrow(true);
  for (int i = 0; i < 5000; ++i) text.chars("a");
  struct Case {
    int16_t cols;
    size_t first_line;
  };
  // 0 is no wrap: only the line buffer's width cuts a line.
  const Case cases[] = {{80, 79},   {0, 4095}, {1, 1},       {2, 1},       {160, 159},
                        {500, 499}, {-3, 1},   {4096, 4095}, {32767, 4095}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    session().settings.cols = c.cols;
    authoring::Position at = open_menu_text(text);
    ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
    char* line = next_line(session().display);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), std::string(c.first_line, 'a') + "\n");
  }
}

class OutputFileTest : public PagerTest {
 protected:
  std::string read(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(authoring::read_file(path, bytes));
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(OutputFileTest, NoNameOrNotOpened) {
  struct Case {
    const char* path;
    const char* message;
  };
  std::string missing = dir_.file("no_such_dir/out.txt");
  const Case cases[] = {
      {nullptr, "No file name\n"}, {"", "No file name\n"}, {missing.c_str(), "Not opened\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    captured_.out.clear();
    session().settings.output_e = c.path;
    write_output_file(session().display, "abc\n");
    EXPECT_EQ(captured_.out, c.message);  // already flushed
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("no_such_dir")));
  // The file and the reason are said once; the run ends with status 1.
  EXPECT_EQ(captured_.err, std::string(program_invocation_short_name) + ": " + missing +
                               ": No such file or directory\n");
  EXPECT_TRUE(platform::write_lost());
}

// A file that opens but cannot take the line: no "Not opened", the reason.
TEST_F(OutputFileTest, AWriteThatFailsIsSaid) {
  session().settings.output_e = "/dev/full";
  write_output_file(session().display, "abc\n");
  write_output_file(session().display, "abc\n");
  EXPECT_EQ(captured_.out, "");
  EXPECT_EQ(captured_.err,
            std::string(program_invocation_short_name) + ": /dev/full: No space left on device\n");
  EXPECT_EQ(platform::exit_status_after_writes(0), 1);
}

TEST_F(OutputFileTest, AWrittenLineLeavesTheStatus) {
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  write_output_file(session().display, "abc\n");
  EXPECT_FALSE(platform::write_lost());
}

TEST_F(OutputFileTest, LastLineWithoutControlBytes) {
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  write_output_file(session().display, "first line\n");
  write_output_file(session().display,
                    "a\tb\bc\x01\x1b"
                    "d\n");
  EXPECT_EQ(read(path), "abc?d\n");
  EXPECT_EQ(captured_.out, "");
}

// Lines as the display gives them: what else than the line's own break
// could drive a terminal becomes the stand-in, as on the console.
TEST_F(OutputFileTest, ControlBytesOfALine) {
  struct Case {
    const char* line;  // Shift-JIS
    const char* file;  // UTF-8
  };
  const Case cases[] = {
      {"a\x7f"
       "b\n",
       "a?b\n"},
      {"a\rb\n", "a?b\n"},
      {"a\nb\n", "a?b\n"},
      {"\x80\xa0\xfd\xfe\xff\n", "?????\n"},
      {"\x81\x1b"
       "c\n",
       "〓?c\n"},
      {"\x82\xa0\x1b\x82\xa2\n", "あ?い\n"},
      {"ab", "ab"},
      {"\n", "\n"},
  };
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  setenv("DICCHARSET", "UTF-8", 1);
  platform::charset_reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_output_file(session().display, c.line);
    EXPECT_EQ(read(path), c.file);
  }
}

// The bytes of a file's line that would act on a terminal shown with cat:
// every control byte (TAB, CR and BS too) but the line feed that ends it,
// DEL and, in UTF-8, the C1 controls; each as \xNN.
std::string controls_in_file_line(const std::string& s, bool utf8) {
  std::string found = testing_support::terminal_controls(s, utf8);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\t' || c == '\r' || c == '\b' || (c == '\n' && i + 1 != s.size())) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      found += hex;
    }
  }
  return found;
}

// Texts of a book with the codes that come out as control bytes: a
// lead byte and ESC (21FBh, 249Dh), CR (21EDh), a line feed (21EAh), and
// single bytes (the words A000h-A0FFh). The file gets them as the console
// shows them, the stand-in for a control byte, 〓 for the lead byte
// without its trail byte.
TEST_F(OutputFileTest, ControlBytesFromABookShowAsOnTheConsole) {
  struct Case {
    std::vector<uint16_t> words;
    const char* file;  // UTF-8
  };
  // The word A000h-A0FFh that the decoder turns into the single byte b.
  auto single = [](unsigned char b) { return static_cast<uint16_t>(0xA000 | ((b - 0x7E) & 0xFF)); };
  const Case cases[] = {
      {{0x2422, 0x21FB, single(']'), single('2'), single(';'), single('P'), 0x249D, single('['),
        single('3'), single('1'), single('m'), 0x2422},
       "あ〓?]2;P〓?[31mあ\n"},
      {{0x2422, 0x21ED, 0x2424, 0x21EA, 0x2426}, "あ〓?い〓?う\n"},
      {{single(0x1B), single('c'), single(0x0D), single(0x0B), single(0x1F)}, "?c???\n"},
      // Below 0Ah the bytes are left out, as before.
      {{single('a'), single(0x07), single(0x09), single(0x08), single('b')}, "ab\n"},
  };
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  setenv("DICCHARSET", "UTF-8", 1);
  platform::charset_reset();
  session().settings.cols = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Text text;
    for (uint16_t w : c.words) text.word(w);
    authoring::Position at = open_menu_text(text.line_break());
    ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
    char* line = next_line(session().display);
    ASSERT_NE(line, nullptr);
    write_output_file(session().display, line);
    EXPECT_EQ(read(path), c.file);
  }
}

// Every code that yields a byte below 20h or a byte that is no Shift-JIS
// character, after a lead byte or alone: no line the file gets holds a byte
// that acts on a terminal, in each charset.
TEST_F(OutputFileTest, NoCodeOfABookDrivesTheTerminalFromTheFile) {
  Text text;
  // 23xxh and 24xxh give the lead byte 82h and every other byte (00h-1Fh
  // from 23E0h-23FFh and 2482h-24A1h); A0xxh the single bytes.
  for (uint16_t high : {0x2300, 0x2400, 0xA000}) {
    for (int low = 0; low <= 0xFF; ++low) {
      text.word(static_cast<uint16_t>(high | low));
      text.word(0x2422);
    }
  }
  authoring::Position at = open_menu_text(text.line_break());
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  session().settings.cols = 0;
  for (const char* charset : {"UTF-8", "EUC-JP", "CP932"}) {
    SCOPED_TRACE(charset);
    setenv("DICCHARSET", charset, 1);
    platform::charset_reset();
    ASSERT_EQ(begin_entry_text(session().display, at.block, at.offset), 0);
    int lines = 0;
    for (char* line; lines < 100 && (line = next_line(session().display)) != nullptr; ++lines) {
      write_output_file(session().display, line);
      const std::string written = read(path);
      EXPECT_EQ(controls_in_file_line(written, std::string(charset) == "UTF-8"), "") << written;
    }
    // The single line feed (A08Ch) breaks the text once.
    EXPECT_EQ(lines, 2);
  }
}

TEST_F(OutputFileTest, WrittenInTheUsersCharset) {
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  std::string line = platform::utf8_to_sjis("見出し\t語") + "\n";
  write_output_file(session().display, line.c_str());
  EXPECT_EQ(read(path), platform::utf8_to_sjis("見出し語") + "\n");
  setenv("DICCHARSET", "UTF-8", 1);
  platform::charset_reset();
  write_output_file(session().display, line.c_str());
  EXPECT_EQ(read(path), "見出し語\n");
}

TEST_F(PagerTest, TabAndBackspaceReachTheConsoleButNotTheFile) {
  std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  const char line[] = "a\tb\bc\n";
  console_write_line(session().display, line);
  write_output_file(session().display, line);
  platform::out_flush();
  EXPECT_EQ(captured_.out, "a\tb\bc\r");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(authoring::read_file(path, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc\n");
}

// The words A000h-A0FFh that the decoder turns into these single bytes, as
// a book may carry them.
Text& single_bytes(Text& text, std::string_view bytes) {
  for (char c : bytes)
    text.word(static_cast<uint16_t>(0xA000 | ((static_cast<unsigned char>(c) - 0x7E) & 0xFF)));
  return text;
}

// A book whose text carries ESC, CSI (7-bit and 8-bit) and OSC sequences shows
// them with the stand-in '?' and writes no byte that acts on a terminal, in
// each charset.
TEST(PagerGuard, EscapesInABookNeverReachTheTerminal) {
  Text text;
  text.chars("赤");
  single_bytes(text, "\x1b[31m");
  text.chars("字").line_break();
  single_bytes(text,
               "\x1b]0;pwned\x07|\x9b"
               "2J|\x1b"
               "c");
  text.line_break();
  Book book;
  book.add_entry("e", Text().chars("x"));
  book.set_copyright(text);
  testing_support::TestDir dir;
  const std::string path = dir.file("hostile.book");
  ASSERT_TRUE(authoring::write_file(path, book.build()));
  struct Case {
    const char* charset;
    std::string red, title;
  };
  const Case cases[] = {
      {"UTF-8", "赤?[31m字\r\n",
       "?]0;pwned|\xE3\x80\x93"
       "2J|?c\r\n"},
      {"EUC-JP", "\xC0\xD6?[31m\xBB\xFA\r\n",
       "?]0;pwned|\xA2\xAE"
       "2J|?c\r\n"},
      {"CP932", "\x90\xD4?[31m\x8E\x9A\r\n",
       "?]0;pwned|\x9b"
       "2J|?c\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    renew_session();
    platform::env_set("DICCHARSET", c.charset);
    sector_cache_init(session().book);
    session().settings.text = 1;
    ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
    platform::keyboard_script("\r");
    testing_support::Redirect out(1);
    EXPECT_EQ(page_display(session().display, book.copyright_block(), 0), 0);
    platform::out_flush();
    // Line ends as the console wrote them or as a file gets them.
    std::string shown = out.take();
    for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    // Into a file "Hit Return Key >" is left out: it is no text.
    std::string expected = c.red + c.title;
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(testing_support::terminal_controls(shown, std::string(c.charset) == "UTF-8"), "");
  }
}

}  // namespace
}  // namespace dic
