#include "text/entry_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/prompt.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/program_test.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/pager.h"

namespace dic {
namespace {

using testing_support::concat;

using authoring::Book;
using authoring::Text;

// Terminal key sequences.
const char kPgUp[] = "\x1b[5~";
const char kEnd[] = "\x1b[F";
const char kF3[] = "\x1bOR";

std::string label(const std::string& prefix, int i) { return prefix + std::to_string(i); }

// An entry of n lines "P1" .. "Pn", the first one its heading.
Text lines_entry(const std::string& prefix, int n) {
  Text text;
  text.begin_heading().narrow_ascii(label(prefix, 1)).end_heading().line_break();
  for (int i = 2; i <= n; ++i) text.narrow_ascii(label(prefix, i)).line_break();
  return text;
}

class EntryDisplayTest : public testing_support::ProgramTest {
 protected:
  EntryDisplayTest() : ProgramTest("UTF-8") {}
  void SetUp() override {
    ProgramTest::SetUp();
    session().settings.line = 24;
  }

  // Writes the book and opens it as the source; the hit list gets the
  // entries of `hits` by label.
  void open(Book& book, const std::vector<std::string>& hits) {
    std::vector<uint8_t> image = book.build();
    const std::string path = dir_.file("book" + std::to_string(images_++) + ".img");
    ASSERT_TRUE(authoring::write_file(path, image));
    ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
    for (size_t i = 0; i < hits.size(); ++i) {
      const authoring::Position at = book.position_of(hits[i]);
      session().search.index_search.hit_list[i].block = at.block;
      session().search.index_search.hit_list[i].offset = at.offset;
      session().display.entry_display.hits[i] = session().search.index_search.hit_list[i];
    }
  }

  // The k rows that end at the cursor's row.
  static std::vector<std::string> last_rows(const platform::ScriptedTerminal& t, int k) {
    std::vector<std::string> rows;
    for (int r = t.cursor_row() - k + 1; r <= t.cursor_row(); ++r)
      rows.push_back(r >= 0 ? t.row(r) : "");
    return rows;
  }
  // The rows of the screen from `first` to the cursor's row.
  static std::vector<std::string> rows_to_cursor(const platform::ScriptedTerminal& t, int first) {
    std::vector<std::string> rows;
    for (int r = first; r <= t.cursor_row(); ++r) rows.push_back(t.row(r));
    return rows;
  }
  // The labels first..last.
  static std::vector<std::string> labels(const std::string& prefix, int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(label(prefix, i));
    return out;
  }

  testing_support::TestDir dir_;
  int images_ = 0;
};

// With line 24 a result of 60 lines has pages of 23, 24 and 13 lines. PgUp
// at the prompt after the last page shows the list again from the second
// page; PgUp at its end shows the first page; PgUp there stays on the first.
TEST_F(EntryDisplayTest, PagingBackTwiceThroughAThreePageResult) {
  Book book;
  book.add_entry("e", lines_entry("L", 60));
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  std::vector<std::vector<std::string>> at_wait;
  terminal.feed_one_at_a_time({" ", " ", kPgUp, kPgUp, "\x1b"},
                              [&](size_t) { at_wait.push_back(last_rows(terminal, 24)); });
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  EXPECT_EQ(session().display.entry_display.page_counter, 2);
  EXPECT_EQ(session().display.entry_display.page_to_return, 2);
  EXPECT_EQ(terminal.row(terminal.cursor_row() - 1), "L60");
  // At the prompt: PgUp.
  session().display.command_keys.pending_key = kKeyPgUp;
  act_on_pending_keys(session());
  EXPECT_EQ(session().display.command_keys.pending_key, 0);

  std::vector<std::string> first_page = labels("L", 1, 23);
  first_page.insert(first_page.begin(), "");
  ASSERT_EQ(at_wait.size(), 5u);
  EXPECT_EQ(at_wait[0], first_page);
  EXPECT_EQ(at_wait[1], labels("L", 24, 47));
  EXPECT_EQ(at_wait[2], labels("L", 24, 47));  // renewed from the second page
  EXPECT_EQ(at_wait[3], first_page);  // the line feeds of a renewed display, the first page
  EXPECT_EQ(at_wait[4], first_page);  // and again
  // The renewed displays wrote the second page once more and never the third.
  const std::string& shown = terminal.output().console;
  const size_t end_of_first = shown.find("L60\r");
  ASSERT_NE(end_of_first, std::string::npos);
  EXPECT_EQ(shown.find("L48", end_of_first), std::string::npos);
  EXPECT_EQ(shown.find("\n\n\nL24\r", end_of_first), shown.rfind("\n\n\nL24\r"));
}

TEST_F(EntryDisplayTest, EndAtAPageEndGoesOnWithTheNextHit) {
  Book book;
  book.add_entry("a", lines_entry("A", 30));
  book.add_entry("b", lines_entry("B", 5));
  open(book, {"a", "b"});
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({kEnd}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 2));
  const std::string shown = terminal.output().console;
  EXPECT_NE(shown.find("A23\r"), std::string::npos);
  EXPECT_EQ(shown.find("A24"), std::string::npos);  // the line decoded at the page end is dropped
  // The line feed of End, then the next hit's lines.
  EXPECT_NE(shown.find("A23\r\n\nB1\r\nB2\r\nB3\r\nB4\r\nB5\r\n"), std::string::npos);
  EXPECT_EQ(terminal.output().out, platform::utf8_to_sjis("< 2項目 >\n"));
  EXPECT_EQ(terminal.waits(), 1u);
}

// F3 at a page end stops the display with the pending key 3; the prompt loop
// then shows reference 3 of that page under "---<3>---".
TEST_F(EntryDisplayTest, F3AtAPageEndShowsTheThirdReference) {
  Book book;
  Text text = lines_entry("L", 2);
  for (int i = 1; i <= 4; ++i) {
    text.begin_reference().narrow_ascii("ref").end_reference(concat({"t", std::to_string(i)}));
    text.narrow_ascii(std::to_string(i)).line_break();
  }
  for (int i = 7; i <= 30; ++i) text.narrow_ascii(label("L", i)).line_break();
  book.add_entry("e", text);
  for (int i = 1; i <= 4; ++i) {
    const std::string t = concat({"t", std::to_string(i)});
    book.add_entry(t, lines_entry(concat({"T", std::to_string(i), "-"}), 2));
  }
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({kF3}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(session().display.command_keys.pending_key, 3);
  EXPECT_EQ(session().display.text_decoder.references.count, 4);
  // On the page the references were numbered from ①.
  EXPECT_EQ(terminal.row(3), "ref①1");
  EXPECT_EQ(terminal.row(5), "ref③3");
  act_on_pending_keys(session());
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  // The rows of the reference's display: the header, then the target's text.
  const int row = terminal.cursor_row();
  EXPECT_EQ(terminal.row(row - 3), "---<3>---");
  EXPECT_EQ(terminal.row(row - 2), "T3-1");
  EXPECT_EQ(terminal.row(row - 1), "T3-2");
}

// A page with five references and a page end: ⑤, ④ and ③ become the recent
// references; F12 shows ⑤'s target under "---<0>---", Shift+F12 ④'s under
// "---<-1>---", Ctrl+F12 ③'s under "---<-2>---".
TEST_F(EntryDisplayTest, RecentReferencesAfterAPageEnd) {
  Book book;
  Text text = lines_entry("L", 1);
  for (int i = 1; i <= 5; ++i) {
    text.begin_reference().narrow_ascii("ref").end_reference(concat({"t", std::to_string(i)}));
    text.narrow_ascii(std::to_string(i)).line_break();
  }
  for (int i = 7; i <= 30; ++i) text.narrow_ascii(label("L", i)).line_break();
  book.add_entry("e", text);
  for (int i = 1; i <= 5; ++i) {
    book.add_entry(concat({"t", std::to_string(i)}),
                   lines_entry(concat({"T", std::to_string(i), "-"}), 1));
  }
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({" "}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(session().display.entry_display.recent_count, 3);
  EXPECT_EQ(session().display.text_decoder.references.count, 0);  // the second page numbered none

  struct Case {
    int16_t code;
    const char* header;
    const char* target;
  };
  const Case cases[] = {
      {kKeyF12, "---<0>---", "T5-1"},
      {kKeyShiftF12, "---<-1>---", "T4-1"},
      {kKeyCtrlF12, "---<-2>---", "T3-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    session().display.command_keys.pending_key = c.code;
    act_on_pending_keys(session());
    const int row = terminal.cursor_row();
    EXPECT_EQ(terminal.row(row - 2), c.header);
    EXPECT_EQ(terminal.row(row - 1), c.target);
  }
}

// An F12 variant with fewer recent references than it needs shows nothing.
TEST_F(EntryDisplayTest, RecentReferenceThatIsNotThereShowsNothing) {
  Book book;
  Text text = lines_entry("L", 1);
  text.begin_reference().narrow_ascii("ref").end_reference("t").line_break();
  for (int i = 3; i <= 30; ++i) text.narrow_ascii(label("L", i)).line_break();
  book.add_entry("e", text);
  book.add_entry("t", lines_entry("T", 1));
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({" "}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(session().display.entry_display.recent_count, 1);
  const std::string before = terminal.transcript();
  session().display.command_keys.pending_key = kKeyShiftF12;
  act_on_pending_keys(session());
  EXPECT_EQ(terminal.transcript(), before);
  session().display.command_keys.pending_key = kKeyF12;
  act_on_pending_keys(session());
  EXPECT_NE(terminal.transcript().find("---<0>---\nT1\r"), std::string::npos);
}

// Entry mode: a heading list of 15 hits, then the hit numbers typed at the
// prompt.
class EntryModeTest : public EntryDisplayTest {
 protected:
  void SetUp() override {
    EntryDisplayTest::SetUp();
    session().settings.entry = true;
    std::vector<std::string> hits;
    for (int i = 1; i <= 15; ++i) {
      Text text;
      text.begin_heading().narrow_ascii(label("H", i)).end_heading().line_break();
      text.narrow_ascii(label("Body", i)).line_break();
      book_.add_entry(label("h", i), text);
      hits.push_back(label("h", i));
    }
    open(book_, hits);
  }
  Book book_;
};

TEST_F(EntryModeTest, HeadingListThenHitTwelveInFullTextAndQuit) {
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({"q"}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 15));
  EXPECT_NE(terminal.transcript().find("12) H12\r"), std::string::npos);
  EXPECT_EQ(handle_line(session(), "/12"), 0);
  // Hits 12 to 15 in full text, without heading numbers, then "#".
  const std::string shown = terminal.transcript();
  const size_t from = shown.find("H12\r\nBody12\r\nH13");
  ASSERT_NE(from, std::string::npos);
  EXPECT_NE(shown.find("H15\r\nBody15\r\n#\r", from), std::string::npos);
  EXPECT_TRUE(session().settings.entry);  // entry mode again after q
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  EXPECT_EQ(terminal.row(terminal.cursor_row()), "#");
}

// a at "#" goes back to the heading list: the pending key becomes PgUp, and
// the prompt loop shows the list again.
TEST_F(EntryModeTest, AAtTheHashPromptGoesBackToTheList) {
  platform::ScriptedTerminal terminal(25, 80);
  terminal.feed_one_at_a_time({"a"}, [](size_t) {});
  report_hits(session().display, hit_list_result(session().search, 15));
  EXPECT_EQ(handle_line(session(), "/12"), 0);
  EXPECT_EQ(session().display.command_keys.pending_key, kKeyPgUp);
  EXPECT_TRUE(session().settings.entry);
  act_on_pending_keys(session());
  const std::string shown = terminal.transcript();
  EXPECT_NE(shown.find("#\r\n\n1) H1\r"), std::string::npos);  // the list from its start
}

TEST_F(EntryModeTest, NumbersThatAreNoHitShowNothingAndGoToTheHashPrompt) {
  for (const char* line : {"/16", "/32767", "/99999", "/4294967297", "/65537"}) {
    SCOPED_TRACE(line);
    platform::ScriptedTerminal terminal(25, 80);
    session().display.entry_display.hit_count = 15;
    terminal.feed_one_at_a_time({"q"}, [](size_t) {});
    EXPECT_EQ(handle_line(session(), line), 0);
    EXPECT_EQ(terminal.transcript(), "\n#\r");
  }
}

TEST_F(EntryModeTest, HitWrittenToTheOutputFile) {
  const std::string path = dir_.file("out.txt");
  session().settings.output_e = path.c_str();
  platform::ScriptedTerminal terminal(25, 80);
  report_hits(session().display, hit_list_result(session().search, 15));
  EXPECT_EQ(handle_line(session(), "/12s"), 0);
  std::ifstream file(path);
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), "H12\n");  // the first line, without its heading number
  EXPECT_FALSE(session().display.text_decoder.numbering_off);
  // A number that is no hit writes nothing.
  std::remove(path.c_str());
  EXPECT_EQ(handle_line(session(), "/16s"), 0);
  EXPECT_FALSE(std::ifstream(path).good());
  EXPECT_EQ(handle_line(session(), "/65548s"), 0);
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(EntryModeTest, OtherSlashLinesAreCommands) {
  platform::ScriptedTerminal terminal(25, 80);
  report_hits(session().display, hit_list_result(session().search, 15));
  EXPECT_EQ(handle_line(session(), "/12x"), 0);
  EXPECT_EQ(handle_line(session(), "/0"), 0);
  EXPECT_EQ(handle_line(session(), "/12S"), 0);
  EXPECT_EQ(terminal.output().err, "Command Error 12x\nCommand Error 0\nCommand Error 12s\n");
  session().settings.entry = false;
  EXPECT_EQ(handle_line(session(), "/12"), 0);
  EXPECT_EQ(terminal.output().err,
            "Command Error 12x\nCommand Error 0\nCommand Error 12s\nCommand Error 12\n");
}

// In entry mode the slash key at a page end stops the display and stays in
// the keyboard buffer, to begin the prompt's line.
TEST_F(EntryDisplayTest, SlashAtAPageEndBeginsThePromptLine) {
  session().settings.entry = true;
  Book book;
  std::vector<std::string> hits;
  for (int i = 1; i <= 30; ++i) {
    Text text;
    text.begin_heading().narrow_ascii(label("H", i)).end_heading().line_break();
    book.add_entry(label("h", i), text);
    hits.push_back(label("h", i));
  }
  open(book, hits);
  platform::ScriptedTerminal terminal(25, 80);
  terminal.type("/5\r");
  report_hits(session().display, hit_list_result(session().search, 30));
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  EXPECT_EQ(platform::bios_key_check(), platform::kKeySlash);
  EXPECT_EQ(terminal.transcript().find("24) H24"), std::string::npos);
}

// Extract mode: nothing is written until the line with the unmapped gaiji
// (line 10); from it on a page of lines, then the separator and a wait.
TEST_F(EntryDisplayTest, ExtractShowsThePageFromTheUnmappedGaiji) {
  session().settings.extract = true;
  Book book;
  Text text = lines_entry("L", 9);
  text.narrow_ascii("L10 ").gaiji(0xA121).line_break();
  for (int i = 11; i <= 40; ++i) text.narrow_ascii(label("L", i)).line_break();
  book.add_entry("e", text);
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  std::vector<std::string> at_wait;
  terminal.feed_one_at_a_time({" "}, [&](size_t given) {
    if (given == 0) at_wait = rows_to_cursor(terminal, 0);
  });
  report_hits(session().display, hit_list_result(session().search, 1));
  ASSERT_FALSE(at_wait.empty());
  std::vector<std::string> expected = {""};  // the empty result line of one hit
  expected.push_back("");                    // the line feed before line 10
  expected.push_back("L10 [A121]");
  for (const std::string& l : labels("L", 11, 32)) expected.push_back(l);
  EXPECT_EQ(at_wait, expected);
  const std::string shown = terminal.output().console;
  EXPECT_EQ(shown.find("L9\r"), std::string::npos);
  EXPECT_EQ(shown.find("L33"), std::string::npos);
  EXPECT_NE(terminal.transcript().find("L32\r\n------------\n"), std::string::npos);
  EXPECT_EQ(terminal.waits(), 1u);
}

// A text setting of 1 (keywords from the command line with -t) never waits.
TEST_F(EntryDisplayTest, TextModeOneRunsThrough) {
  session().settings.text = 1;
  Book book;
  book.add_entry("e", lines_entry("L", 100));
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(terminal.waits(), 0u);
  EXPECT_NE(terminal.output().out.find("L99\r\nL100\r\n"), std::string::npos);
}

// The end of input at a page wait stops the display as Escape does.
TEST_F(EntryDisplayTest, EndOfInputAtAPageEndStops) {
  Book book;
  book.add_entry("e", lines_entry("L", 60));
  open(book, {"e"});
  platform::ScriptedTerminal terminal(25, 80);
  report_hits(session().display, hit_list_result(session().search, 1));
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  EXPECT_EQ(terminal.waits(), 1u);
  EXPECT_EQ(terminal.output().console.find("L24"), std::string::npos);
  EXPECT_TRUE(terminal.cursor_visible());
}

// The result lines of report_hits.
TEST_F(EntryDisplayTest, ResultLines) {
  Book book;
  book.add_entry("e", lines_entry("L", 1));
  open(book, {"e"});
  struct Case {
    int n;
    bool ambiguous;
    const char* line;
  };
  const Case cases[] = {
      {0, false, "<< 見当たりません >>\n"},
      {300, false, "<< たくさんあります >>\n"},
      {1, true, "<< 曖昧な検索です >>\n"},
      {1, false, "\n"},
      {2, false, "< 2項目 >\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    for (int i = 0; i < kMaxHits; ++i)
      session().search.index_search.hit_list[i] = session().search.index_search.hit_list[0];
    session().search.index_search.ambiguous = c.ambiguous;
    session().settings.text = 1;
    platform::ScriptedTerminal terminal(25, 80);
    report_hits(session().display, hit_list_result(session().search, c.n));
    EXPECT_EQ(terminal.output().out.substr(0, platform::utf8_to_sjis(c.line).size()),
              platform::utf8_to_sjis(c.line));
    EXPECT_EQ(session().display.entry_display.hit_count, c.n);
  }
}

}  // namespace
}  // namespace dic
