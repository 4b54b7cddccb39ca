#include "control/prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/commands.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/program_test.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/entry_display.h"
#include "text/pager.h"

namespace dic {
namespace {

using testing_support::concat;

using authoring::Book;
using authoring::Text;

const char kF3[] = "\x1bOR";
const char kEnd[] = "\x1b[F";
const char kPgDn[] = "\x1b[6~";
const char kPgUp[] = "\x1b[5~";

// An entry of a heading line and n - 1 more lines "P1" .. "Pn".
Text lines_entry(const std::string& prefix, int n) {
  Text text;
  text.begin_heading().narrow_ascii(prefix + "1").end_heading().line_break();
  for (int i = 2; i <= n; ++i) text.narrow_ascii(prefix + std::to_string(i)).line_break();
  return text;
}

class PromptTest : public testing_support::ProgramTest {
 protected:
  PromptTest() : ProgramTest("UTF-8") {}
  void SetUp() override {
    ProgramTest::SetUp();
    session().settings.line = 24;
  }

  // Writes the book, registers it and returns its path.
  std::string add_book(Book& book) {
    std::vector<uint8_t> image = book.build();
    const std::string path = dir_.file("book" + std::to_string(images_++) + ".img");
    EXPECT_TRUE(authoring::write_file(path, image));
    const std::string title = "Book " + std::to_string(images_);
    EXPECT_EQ(
        register_dictionary(session().registry, kKindFile, path.c_str(), title.c_str(), 0, 0, 0),
        0);
    return path;
  }
  void set_hits(const Book& book, const std::vector<std::string>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
      const authoring::Position at = book.position_of(labels[i]);
      session().search.index_search.hit_list[i].block = at.block;
      session().search.index_search.hit_list[i].offset = at.offset;
      session().display.entry_display.hits[i] = session().search.index_search.hit_list[i];
    }
  }
  // Runs prompt turns until one ends the program; returns how many ran.
  int run_turns(int most = 50) {
    for (int n = 1; n <= most; ++n) {
      if (prompt_turn(session()) != 0) return n;
    }
    return most + 1;
  }

  testing_support::TestDir dir_;
  int images_ = 0;
};

// The line buffer is the next line's template exactly as it was typed: a
// command does not lowercase it or cut it at its first blank.
TEST_F(PromptTest, ATypedCommandStaysTheTemplateAsTyped) {
  Book book;
  book.add_entry("e", lines_entry("L", 1));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  platform::ScriptedTerminal terminal(25, 80);
  terminal.type("/SEPARATE   ON\r");
  // The first character typed, then F3: the rest of the template.
  terminal.type(std::string("/") + kF3 + "\r");
  EXPECT_EQ(run_turns(), 3);  // two lines, then the end of input
  EXPECT_TRUE(session().settings.noseparate);
  const std::vector<std::string> expected = {">/SEPARATE   ON", "Separate Flag On",
                                             ">/SEPARATE   ON", "Separate Flag On", ">"};
  const std::vector<std::string> screen = terminal.screen();
  std::vector<std::string> rows(screen.begin(), screen.begin() + 5);
  EXPECT_EQ(rows, expected);
}

// F3 at the prompt acts at once, without Enter: reference ③ of the page.
TEST_F(PromptTest, F3AtThePromptShowsTheThirdReference) {
  Book book;
  Text text = lines_entry("L", 1);
  for (int i = 1; i <= 3; ++i) {
    text.begin_reference()
        .narrow_ascii("ref")
        .end_reference(concat({"t", std::to_string(i)}))
        .line_break();
  }
  book.add_entry("e", text);
  for (int i = 1; i <= 3; ++i)
    book.add_entry(concat({"t", std::to_string(i)}),
                   lines_entry(concat({"T", std::to_string(i), "-"}), 1));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  set_hits(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  report_hits(session().display, hit_list_result(session().search, 1));
  terminal.type(kF3);
  EXPECT_EQ(run_turns(), 2);
  EXPECT_NE(terminal.transcript().find(">\r---<3>---\nT3-1\r\n>"), std::string::npos);
}

// With no reference behind it, End, PgDn or F5 at the prompt does nothing:
// the prompt is printed again in place.
TEST_F(PromptTest, CommandKeysWithNothingToActOn) {
  Book book;
  book.add_entry("e", lines_entry("L", 1));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  platform::ScriptedTerminal terminal(25, 80);
  terminal.type(std::string(kEnd) + kPgDn + "\x1b[15~");
  EXPECT_EQ(run_turns(), 4);
  EXPECT_EQ(terminal.transcript(), ">\r>\r>\r>");
  EXPECT_EQ(terminal.screen()[0], ">");
  EXPECT_EQ(terminal.screen()[1], "");
}

// In entry mode a function key chooses a hit at once: Alt+1 is hit 41.
TEST_F(PromptTest, EntryModeAltOneShowsHitFortyOne) {
  session().settings.entry = true;
  Book book;
  std::vector<std::string> labels;
  for (int i = 1; i <= 41; ++i) {
    book.add_entry(concat({"h", std::to_string(i)}),
                   lines_entry(concat({"H", std::to_string(i), "-"}), 1));
    labels.push_back(concat({"h", std::to_string(i)}));
  }
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  set_hits(book, labels);
  session().display.entry_display.hit_count = 41;
  platform::ScriptedTerminal terminal(25, 80);
  terminal.type(
      "\x1b"
      "1q");  // Alt+1, then q at "#"
  EXPECT_EQ(run_turns(), 2);
  EXPECT_NE(terminal.transcript().find(">\r\nH41-1\r\n#\r>"), std::string::npos);
}

// At "#" a key that is no command key, a or q is not lost: it begins the
// next typed line, so "/quit" typed there runs /quit. Enter only ends the
// wait.
TEST_F(PromptTest, KeysAtTheHashPromptBeginTheNextLine) {
  session().settings.entry = true;
  Book book;
  book.add_entry("h1", lines_entry("H1-", 1));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  set_hits(book, {"h1"});
  session().display.entry_display.hit_count = 1;
  platform::ScriptedTerminal terminal(25, 80);
  terminal.type("/1\r\r/1\r/quit\r");
  EXPECT_EQ(run_turns(), 3);  // /1, /1, then /quit ends the loop
  const std::string shown = terminal.transcript();
  EXPECT_NE(shown.find("H1-1\r\n#\r>/1"), std::string::npos);
  EXPECT_NE(shown.find("H1-1\r\n#\r>/quit\r"), std::string::npos);
}

// The keystroke that the prompt looked at begins the line; a line of 161
// characters is taken whole and a 162nd refused.
TEST_F(PromptTest, TypedLinesBeginWithThePeekedKeyAndHold161Characters) {
  Book book;
  book.add_entry("e", lines_entry("L", 1));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  platform::ScriptedTerminal terminal(25, 200);
  terminal.type("/e\r");
  terminal.type(concat({"/", std::string(161, 'x'), "\r"}));
  EXPECT_EQ(run_turns(), 3);
  EXPECT_EQ(terminal.row(0), ">/e");
  EXPECT_EQ(terminal.row(2), ">/" + std::string(160, 'x'));
  EXPECT_EQ(terminal.bells(), 1u);
  EXPECT_EQ(terminal.output().err, "Command Error " + std::string(160, 'x') + "\n");
}

TEST_F(PromptTest, EndOfInputAtThePromptEndsTheLoop) {
  platform::ScriptedTerminal terminal(25, 80);
  EXPECT_EQ(prompt_turn(session()), -1);
  EXPECT_EQ(terminal.transcript(), ">");
}

// After a search over two dictionaries the first is current again, while
// the hit list and the references belong to the second: PgUp and a
// reference key read them in the second book, and the first is current
// afterwards.
TEST_F(PromptTest, NavigationReadsPositionsInTheirOwnDictionary) {
  Book first;
  first.add_entry("x", lines_entry("First", 3));
  first.add_entry("y", lines_entry("FirstOther", 3));
  add_book(first);
  Book second;
  Text text = lines_entry("Second", 2);
  text.begin_reference().narrow_ascii("see").end_reference("t").line_break();
  second.add_entry("a", lines_entry("Pad", 5));
  second.add_entry("s", text);
  second.add_entry("t", lines_entry("Target", 1));
  add_book(second);

  platform::ScriptedTerminal terminal(25, 80);
  ASSERT_EQ(select_dictionary(session(), 2, nullptr), 0);
  set_hits(second, {"s"});
  report_hits(session().display, hit_list_result(session().search, 1));
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  EXPECT_EQ(session().display.entry_display.hits_dictionary, 2);

  terminal.type(std::string(kPgUp) + "\x1bOP");  // PgUp, then F1
  EXPECT_EQ(run_turns(), 3);
  const std::string shown = terminal.transcript();
  EXPECT_NE(shown.find(">\r\n\nSecond1\r\nSecond2\r\nsee\x87\x40\r\n>"), std::string::npos);
  EXPECT_NE(shown.find(">\r---<1>---\nTarget1\r\n>"), std::string::npos);
  EXPECT_EQ(shown.find("First"), std::string::npos);
  EXPECT_EQ(current_dictionary_number(session().display), 1);
}

// After a resize the page length follows the terminal unless -l gave it;
// the next display pages by it.
TEST_F(PromptTest, PageLengthFollowsAResize) {
  Book book;
  book.add_entry("e", lines_entry("L", 12));
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  set_hits(book, {"e"});
  platform::ScriptedTerminal terminal(6, 80);
  follow_screen_size(session().settings);
  EXPECT_EQ(session().settings.line, 24);  // no resize yet
  platform::note_screen_resized();
  report_hits(
      session().display,
      hit_list_result(session().search, 1));  // the display reads the size again: pages of 5 lines
  EXPECT_EQ(session().settings.line, 5);
  EXPECT_EQ(terminal.waits(), 1u);
  EXPECT_EQ(terminal.row(terminal.cursor_row() - 1), "L4");  // then the end of input stopped it

  session().settings.line = 7;
  session().settings.line_given = true;
  platform::note_screen_resized();
  follow_screen_size(session().settings);
  EXPECT_EQ(session().settings.line, 7);
}

// The number after /multiselect is read as the C library's atoi reads it,
// held instead of overflowing: no digits, 0 or a negative number choose the
// standard indexes; a number past the groups, however long, none.
TEST_F(PromptTest, MultiselectReadsItsGroupNumber) {
  Book book;
  book.add_entry("e", lines_entry("L", 1));
  // The table lists its groups from the last.
  book.add_multi_index(
      {authoring::MultiIndexGroupRows{"Two", {}}, authoring::MultiIndexGroupRows{"One", {}}});
  add_book(book);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  const std::string standard = "Change Standard Index\n";
  const std::string none = "Not Multi Index\n";
  const std::string second = platform::utf8_to_sjis("Change Index Ｔｗｏ\n");
  struct Case {
    const char* line;
    const std::string& shown;
  } cases[] = {
      {"/multiselect 2", second},
      {"/multiselect \t +2", second},
      {"/multiselect 2nd", second},
      {"/multiselect 02", second},
      {"/multiselect", standard},
      {"/multiselect x", standard},
      {"/multiselect 0", standard},
      {"/multiselect -2", standard},
      {"/multiselect -99999999999999999999999", standard},
      {"/multiselect 3", none},
      {"/multiselect 65538", none},  // not 2 in 16 bits
      {"/multiselect 4294967298", none},
      {"/multiselect 99999999999999999999999", none},
  };
  for (const Case& c : cases) {
    platform::ScriptedTerminal terminal(25, 80);
    EXPECT_EQ(run_command(session(), c.line), 0) << c.line;
    platform::out_flush();
    EXPECT_EQ(terminal.transcript(), c.shown) << c.line;
  }
}

TEST(ParseOnOff, WordsAndCase) {
  struct Case {
    const char* text;
    int current;
    int result;
  };
  const Case cases[] = {
      {"on", 0, 1},    {"ON", 0, 1},    {"Off", 1, 0}, {"off", 0, 0},
      {"maybe", 1, 1}, {"maybe", 0, 0}, {"", 1, 1},    {"on extra", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(parse_on_off(c.current, text.data()), c.result);
  }
}

}  // namespace
}  // namespace dic
