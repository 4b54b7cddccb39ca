/*
 * Checks how DICOPT and the command line turn into settings, keywords, messages and exit statuses,
 * and how the option table agrees with --help and the manual. Most parsing tests call fresh()
 * first, because the parser's position and the strings it made live in the shared session, then
 * hand a mutable Args array to the parser. Runs that should return are captured and compared in
 * process, with ExitGuard watching the large table; runs that should end the program go through
 * death tests in a child process. The last tests walk option_table itself, so a new or renamed
 * option has to reach the help text and man/dic.1 as well.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/program_reset.h"
#include "control/settings.h"
#include "control/version.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

using testing_support::concat;

// A mutable argument array built from strings.
class Args {
 public:
  // The strings move into storage_ before any pointer is taken. A short string may keep its
  // characters inside the object itself, so pointers into the parameter would dangle after the
  // move. The pointers refer to this object's own strings, so it has to outlive every use of argv.
  explicit Args(std::vector<std::string> args) : storage_(std::move(args)) {
    for (std::string& s : storage_) pointers_.push_back(s.data());
    // The array ends in a null pointer that argc does not count, as main's argv does: {"dic",
    // "-e"} gives argc 2 and three pointers.
    pointers_.push_back(nullptr);
    argc = static_cast<int>(storage_.size());
    argv = pointers_.data();
  }
  // Public and not const because read_command_line takes both by reference and may put a longer
  // array in their place. The original strings stay owned by storage_ whatever argv points to
  // afterwards.
  int argc;
  char** argv;

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// Starts from the state of a fresh program run.
void fresh(const char* charset, const char* dicopt = nullptr) {
  // The session is renewed before each run because the parser remembers the next argument and the
  // rest of a group. Without this, a second run would start where the first one stopped.
  renew_session();
  platform::env_set("DICCHARSET", charset);
  // The default nullptr stands for DICOPT not being set, which the tables keep apart from a text
  // that holds only blanks.
  platform::env_set("DICOPT", dicopt);
}

// The quotes keep an empty text (shown as "") apart from a missing one (shown as none). Going
// through strings also makes EXPECT_EQ compare characters, where two const char* values would be
// compared by address.
std::string text_or_none(const char* text) {
  return text ? std::string("\"") + text + "\"" : "none";
}

// Every setting in one line, so that a difference shows at a glance.
std::string describe(const Settings& s) {
  // The outcome test compares only this line, so a setting that is not printed here can differ
  // without a failure. The text settings are appended separately because they may be nullptr,
  // which %s must not be given.
  return platform::string_printf(
             "all_index=%d serach_index=%d line=%d cols=%d no_towns=%d noseparate=%d extract=%d "
             "entry=%d "
             "koujien=%d extcolor=%d copr=%d menu=%d catalog=%d text=%d contin=%d json=%d",
             s.all_index, s.serach_index, s.line, s.cols, s.no_towns, s.noseparate, s.extract,
             s.entry, s.koujien, s.extcolor, s.copr, s.menu, s.catalog, s.text, s.contin, s.json) +
         " file=" + text_or_none(s.file) + " config=" + text_or_none(s.config) +
         " output_e=" + text_or_none(s.output_e) + " device=" + text_or_none(s.device) +
         " dictionary=" + text_or_none(s.dictionary);
}

std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }

// Escapes a text for a death-test pattern (POSIX extended regular expression).
std::string literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern;
}

// Written out in full instead of being taken from usage_text, so that a change of the printed text
// makes the tests fail. It starts with the name "dic", which the usage test exchanges for another.
const std::string kUsage =
    "Usage : dic [-acdeflmnoqstxACEMNSV] [-D dic] <KeyWord...>\n"
    "\t[-a] [--all_index] [-c] [--cols] [-d] [--device]  [-f] [--file]\n"
    "\t[-l] [--line]      [-m] [--menu] [-E] [--extract] [-t] [--text]\n"
    "\t[-e] [--entry]     [-s] [--search_index] [-k] [--koujien]\n"
    "\t[-x] [--extcolor]  [-M] [--mapfile] [-C] [--copr] [-A] [--catalog]\n"
    "\t[-S] [--noseparate] [-V] [--version] [-o] [--output_e] [-N] [--contin]\n";
// The usage after a wrong option, then the pointer to --help.
const std::string kRefused = kUsage + "dic --help lists every option.\n";

// While a row of a table that should never end the program runs, an exit
// through dos_exit fails the test process instead of ending it with the
// row's status, which for 0 would count the rest of the table as passed.
struct ExitGuard {
  // The flag is static because the exit hook is a plain function that is handed no object. Every
  // guard therefore shares it, and two guards must not overlap: the first one destroyed would
  // disarm the other.
  static bool& armed() {
    static bool flag = false;
    return flag;
  }
  // Runs on each exit once it has been added, so it must do nothing while no guard is alive.
  // Otherwise the death tests that expect status 0 would end with 1.
  static void fail_if_armed() {
    if (!armed()) return;
    // Written with write and left with _exit, so neither stdio buffers nor the remaining exit
    // handling can get in between and change the status. The "- 1" leaves out the terminating zero
    // byte.
    static const char message[] = "a row expected to return ended the program\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(1);
  }
  // The hook is added by the first guard only and stays in place; later guards just raise the
  // flag. Without the check, a table that makes one guard per row would add the hook once per row.
  ExitGuard() {
    static bool added = false;
    if (!added) platform::add_exit_hook(fail_if_armed);
    added = true;
    armed() = true;
  }
  // Disarms at the end of the scope, so a later exit in the same process keeps its own status.
  // Copying is deleted because the end of a copy would disarm the guard it was made from.
  ~ExitGuard() { armed() = false; }
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

// Asks for status 0 on purpose: only the hook can turn it into 1, so this fails if the hook is not
// run or the flag is not raised. The death test runs the block in a child process, which leaves
// the parent's flag alone.
TEST(CommandLineSettings, AnExitInsideARowFailsTheProcess) {
  // The guard's own check: dos_exit(0) inside it ends the process with 1.
  EXPECT_EXIT(
      {
        ExitGuard guard;
        platform::dos_exit(0);
      },
      testing::ExitedWithCode(1), "a row expected to return ended the program");
}

// Each row names the charset, DICOPT and the arguments, and says how the result differs from a
// default Settings. Settings, keywords and both output streams are checked, so a row also fails on
// an unexpected message.
TEST(CommandLineSettings, OutcomeOfCommandLines) {
  struct Case {
    const char* charset;
    const char* dicopt;
    std::vector<std::string> args;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It changes a
    // default Settings, and an empty body means that the run must leave the defaults as they are.
    void (*expect)(Settings&);
    std::vector<std::string> keywords;  // in Shift-JIS
  };
  const Case cases[] = {
      {"CP932", nullptr, {"dic"}, [](Settings&) {}, {}},
      {"CP932",
       nullptr,
       {"dic", "-ae", "foo"},
       [](Settings& s) { s.all_index = s.entry = true; },
       {"foo"}},
      {"CP932",
       nullptr,
       {"dic", "-a", "-e", "foo"},
       [](Settings& s) { s.all_index = s.entry = true; },
       {"foo"}},
      {"CP932",
       nullptr,
       {"dic", "foo", "-e", "bar"},
       [](Settings& s) { s.entry = true; },
       {"foo", "bar"}},
      {"CP932", nullptr, {"dic", "--line=30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "--line30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "--line", "30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "-l30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "-l=30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "-l", "30"}, [](Settings& s) { s.line = 30; }, {}},
      {"CP932", nullptr, {"dic", "--serach_index"}, [](Settings& s) { s.serach_index = true; }, {}},
      // The spelling the usage shows is taken too.
      {"CP932", nullptr, {"dic", "--search_index"}, [](Settings& s) { s.serach_index = true; }, {}},
      {"CP932", nullptr, {"dic", "--filex"}, [](Settings& s) { s.file = "x"; }, {}},
      {"CP932", nullptr, {"dic", "-", "foo", "-"}, [](Settings&) {}, {"foo"}},
      {"CP932",
       "-t -l 20",
       {"dic", "-l", "30", "foo"},
       [](Settings& s) { s.text = 1, s.line = 30; },
       {"foo"}},
      {"CP932", " \t-t\n\v\f\r", {"dic"}, [](Settings& s) { s.text = 1; }, {}},
      {"CP932", "kw1 -e", {"dic", "kw2"}, [](Settings& s) { s.entry = true; }, {"kw1", "kw2"}},
      // Later options win; the command line comes after DICOPT.
      {"CP932",
       "-c 60 -D 1",
       {"dic", "-c", "70", "-c72", "-D=3"},
       [](Settings& s) {
         // The values are read in the order 60 (DICOPT), 70, 72, and the last one stays. The
         // dictionary goes from "1" to "3" in the same way.
         s.cols = 72;
         s.dictionary = "3";
       },
       {}},
      {"CP932", nullptr, {"dic", "-D2"}, [](Settings& s) { s.dictionary = "2"; }, {}},
      {"CP932", nullptr, {"dic", "-D=2"}, [](Settings& s) { s.dictionary = "2"; }, {}},
      {"CP932", nullptr, {"dic", "-D", "2"}, [](Settings& s) { s.dictionary = "2"; }, {}},
      {"CP932", nullptr, {"dic", "--dictionary=2"}, [](Settings& s) { s.dictionary = "2"; }, {}},
      // Every letter.
      {"CP932",
       nullptr,
       {"dic", "-a", "-s", "-l", "10", "-c", "60", "-n", "-f", "F",  "-q", "Q",  "-o", "O",
        "-d",  "4",  "-D", "2",  "-S", "-E", "-e", "-k", "-x", "-C", "-m", "-A", "-t", "-N"},
       [](Settings& s) {
         // The switches share one chained assignment. The text setting is left out of it because
         // it is a number, which -t sets to 1.
         s.all_index = s.serach_index = s.noseparate = s.extract = s.entry = s.koujien =
             s.extcolor = s.copr = s.menu = s.catalog = s.contin = true;
         // The one switch here that is expected to end up false: -n stores false where the other
         // flags store true.
         s.no_towns = false;
         s.line = 10, s.cols = 60, s.text = 1;
         s.file = "F", s.config = "Q", s.output_e = "O", s.device = "4", s.dictionary = "2";
       },
       {}},
      // Every long name.
      {"CP932",
       nullptr,
       {"dic",          "--all_index", "--serach_index", "--line",    "11",           "--cols=61",
        "--no_towns",   "--fileF",     "--config",       "Q",         "--output_e=O", "--device5",
        "--dictionary", "D",           "--noseparate",   "--extract", "--entry",      "--koujien",
        "--extcolor",   "--copr",      "--menu",         "--catalog", "--text",       "--contin"},
       [](Settings& s) {
         // The long names give the same flags as the letters above. The row also mixes the ways of
         // passing an argument: "--cols=61" after an equals sign, "--fileF" and "--device5" joined
         // directly, "--line" and "11" as two words.
         s.all_index = s.serach_index = s.noseparate = s.extract = s.entry = s.koujien =
             s.extcolor = s.copr = s.menu = s.catalog = s.contin = true;
         s.no_towns = false;
         s.line = 11, s.cols = 61, s.text = 1;
         s.file = "F", s.config = "Q", s.output_e = "O", s.device = "5", s.dictionary = "D";
       },
       {}},
      // --json implies -t; a later -t changes nothing of it.
      {"CP932",
       "--json",
       {"dic", "foo", "-t"},
       [](Settings& s) { s.json = true, s.text = 1; },
       {"foo"}},
      // A group ends at an option with an argument, which takes the rest.
      {"CP932",
       nullptr,
       {"dic", "-tel40", "k"},
       [](Settings& s) { s.text = 1, s.entry = true, s.line = 40; },
       {"k"}},
      {"CP932",
       nullptr,
       {"dic", "-f", "a", "x", "-e", "y", "-l", "5", "z"},
       [](Settings& s) { s.file = "a", s.entry = true, s.line = 5; },
       {"x", "y", "z"}},
      // Numbers with a sign or blanks before them, held to 16 bits (one that
      // is no number, or below 0, ends the run: the e2e cases cmdline-number-*).
      {"CP932",
       nullptr,
       {"dic", "-l", "+7", "-c", "99999"},
       [](Settings& s) { s.line = 7, s.cols = 32767; },
       {}},
      {"CP932",
       nullptr,
       {"dic", "-l", " 12", "-c0"},
       [](Settings& s) { s.line = 12, s.cols = 0; },
       {}},
      // Shift-JIS keywords and DICOPT words keep their bytes, one word each.
      {"CP932",
       "-D \x8E\xAB\x8F\x91 \x8C\x9F\x8D\xF5\x5C",
       {"dic", "\x95\x5C"},
       [](Settings& s) { s.dictionary = "\x8E\xAB\x8F\x91"; },
       {"\x8C\x9F\x8D\xF5\x5C", "\x95\x5C"}},
      // In UTF-8, keywords, DICOPT words and -D turn into Shift-JIS; paths keep their bytes.
      {"UTF-8",
       "漢字 -D 広辞苑",
       {"dic", "-f", "/tmp/辞書.img", "-q", "設定", "-o", "出力", "かな"},
       [](Settings& s) {
         // Static because Settings keeps only the pointer. The characters must still be there when
         // describe() reads them after this lambda has returned, and a lambda without captures has
         // no other place to keep them.
         static const std::string name = sjis("広辞苑");
         s.dictionary = name.c_str();
         s.file = "/tmp/辞書.img", s.config = "設定", s.output_e = "出力";
       },
       {sjis("漢字"), sjis("かな")}},
      {"EUC-JP", nullptr, {"dic", "\xB4\xC1"}, [](Settings&) {}, {sjis("漢")}},
  };
  // The rows run one after another in this process, so each one sets up its own session,
  // environment and argument array and leaves nothing for the next.
  for (const Case& c : cases) {
    fresh(c.charset, c.dicopt);
    // Works on a copy of the row's arguments, since the table is const while the parser needs
    // writable strings.
    Args args(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + "| DICOPT=" + (c.dicopt ? c.dicopt : "(unset)"));
    platform::CapturedOutput captured;
    // Rows without -l expect the line number of a default Settings. The number taken from the
    // captured terminal has to agree with that default, or these rows would fail.
    platform::begin_capture(&captured);  // a terminal of 25 rows: the rows byte is 24
    int count;
    {
      // The inner scope limits the guard to the parser call. If a row ends the program here, the
      // test process fails with status 1 and the rows after it are not silently skipped.
      ExitGuard guard;
      count = read_command_line(session(), args.argc, args.argv);
    }
    platform::end_capture();
    // Built from the defaults for each row, so that nothing expected of one row carries over to
    // the next.
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(describe(session().settings), describe(expected));
    std::vector<std::string> keywords;
    // The keywords were moved to argv[1] up to argv[count], so "dic foo -e bar" leaves "foo" at 1
    // and "bar" at 2. They are read through args.argv after the call because the parser may have
    // replaced the array.
    for (int i = 1; i <= count; ++i) keywords.push_back(args.argv[i]);
    EXPECT_EQ(keywords, c.keywords);
    EXPECT_EQ(captured.err, "");
    EXPECT_EQ(captured.out, "");
  }
}

// Puts -e after the failing -M to show that the parser goes on with the next option: the message
// is printed, yet entry is still set.
TEST(CommandLineSettings, AMapFileThatCannotBeReadIsSaidAndPassedOver) {
  fresh("CP932");
  Args args({"dic", "-M", "/nonexistent/map", "-e"});
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  read_command_line(session(), args.argc, args.argv);
  platform::end_capture();
  EXPECT_TRUE(session().settings.entry);
  EXPECT_EQ(captured.err, "dic: cannot read the gaiji mapping file /nonexistent/map\n");
}

TEST(CommandLineSettings, HomeOfPathsFromDicopt) {
  // No shell expands "~/" in DICOPT: dic does, for the options that name
  // paths, whether the path is joined to its option or the next word.
  fresh("CP932", "-f ~/books/a.book -q~/dic.cfg -o ~ -D ~/x");
  // The old value is copied before HOME is changed. The pointer itself is kept only to tell a HOME
  // that was not set from an empty one when it is put back.
  const char* home = platform::env_get("HOME");
  const std::string saved_home = home ? home : "";
  platform::env_set("HOME", "/home/user");
  // These "~/" words come from the command line, one as the argument of a path option and one as a
  // keyword, and both must stay as they are. They are the counterpart to the expanded words of
  // DICOPT above.
  Args args({"dic", "-M", "~/not-from-dicopt", "~/keyword"});
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  int count = read_command_line(session(), args.argc, args.argv);
  platform::end_capture();
  EXPECT_EQ(std::string(session().settings.file), "/home/user/books/a.book");
  EXPECT_EQ(std::string(session().settings.config), "/home/user/dic.cfg");
  // A "~" alone becomes the home directory without a slash after it.
  EXPECT_EQ(std::string(session().settings.output_e), "/home/user");
  EXPECT_EQ(std::string(session().settings.dictionary), "~/x");  // not a path
  // The command line is the shell's: its "~" stays as it came.
  EXPECT_EQ(captured.err, "dic: cannot read the gaiji mapping file ~/not-from-dicopt\n");
  // HOME is put back before the ASSERT below, because a failing ASSERT leaves the test at once and
  // the later tests would then run with the changed value.
  platform::env_set("HOME", home ? saved_home.c_str() : nullptr);
  // Has to hold before argv[1] is read as a keyword. DICOPT held only options and their arguments,
  // so the single keyword comes from the command line.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(args.argv[1]), "~/keyword");
}

// The default line number is one less than the terminal's rows: 40 rows give 39. No -l is given,
// so nothing overrides it.
TEST(CommandLineSettings, LineDefaultsToTheRowsByte) {
  fresh("CP932");
  platform::ScriptedTerminal terminal(40, 80);
  Args args({"dic", "x"});
  EXPECT_EQ(read_command_line(session(), args.argc, args.argv), 1);
  EXPECT_EQ(session().settings.line, 39);
}

// With argc 0 the first pointer is already the null end of the array, so there is no path to take
// a name from. The parser must return 0 keywords and keep its initial program name.
TEST(CommandLineSettings, MissingProgramName) {
  fresh("CP932");
  int argc = 0;
  char* empty[] = {nullptr};
  char** argv = empty;
  EXPECT_EQ(read_command_line(session(), argc, argv), 0);
  EXPECT_STREQ(session().option_parser.program_name, "dic");
}

// Each row must end the program with the given status and print exactly the given text on standard
// error. Options act in the order given: "-V -Z" ends with 0 before -Z is looked at, while "-Z -V"
// ends with 1.
TEST(CommandLineExit, BadOptionsVersionAndRefusedOptions) {
  struct Case {
    const char* charset;
    const char* dicopt;
    std::vector<std::string> args;
    int status;
    // Compared from start to end, so an extra line fails the row too. Wrong numbers get only the
    // pointer to --help, while unknown options and missing arguments get the whole usage before
    // it.
    std::string message;  // the whole of standard error
  };
  const std::string sjis_word = "\x8C\x9F\x8D\xF5";
  // A word with a leading dash is not always refused as an argument. "-l -a" reports a missing
  // argument, but "-c -5" takes "-5" as the number and reports that it is below 0.
  const Case cases[] = {
      {"CP932", nullptr, {"dic", "-l"}, 1, "dic: option `-l' requires an argument\n" + kRefused},
      {"CP932",
       nullptr,
       {"dic", "-l", "-a"},
       1,
       "dic: option `-l' requires an argument\n" + kRefused},
      {"CP932",
       nullptr,
       {"dic", "--line"},
       1,
       "dic: option `--line' requires an argument\n" + kRefused},
      {"CP932",
       nullptr,
       {"dic", "--line=", "-a"},
       1,
       "dic: option `--line' requires an argument\n" + kRefused},
      {"CP932",
       nullptr,
       {"dic", "--search_indexx"},
       1,
       "dic: unrecognized option `--search_indexx'\n" + kRefused},
      {"CP932", nullptr, {"dic", "--tex"}, 1, "dic: unrecognized option `--tex'\n" + kRefused},
      {"CP932", nullptr, {"dic", "--textx"}, 1, "dic: unrecognized option `--textx'\n" + kRefused},
      {"CP932", nullptr, {"dic", "--li=3"}, 1, "dic: unrecognized option `--li=3'\n" + kRefused},
      {"CP932", nullptr, {"dic", "--"}, 1, "dic: unrecognized option `--'\n" + kRefused},
      {"CP932", nullptr, {"dic", "-aZ"}, 1, "dic: unrecognized option `-Z'\n" + kRefused},
      {"CP932", nullptr, {"dic", "-0"}, 1, "dic: unrecognized option `-0'\n" + kRefused},
      // FFh is no Shift-JIS character: the console shows it as the stand-in.
      {"CP932", nullptr, {"dic", "-\xFF"}, 1, "dic: unrecognized option `-?'\n" + kRefused},
      {"CP932", nullptr, {"dic", "-g"}, 1, kRefused},
      // A number's option wants a whole number of 0 or more.
      {"CP932",
       nullptr,
       {"dic", "-l", "abc"},
       1,
       "dic: option `-l': abc is not a number\ndic --help lists every option.\n"},
      {"CP932",
       nullptr,
       {"dic", "--cols=12x"},
       1,
       "dic: option `-c': 12x is not a number\ndic --help lists every option.\n"},
      {"CP932",
       nullptr,
       {"dic", "-c", "-5"},
       1,
       "dic: option `-c': -5 is below 0\ndic --help lists every option.\n"},
      {"CP932",
       "-l x",
       {"dic", "foo"},
       1,
       "dic: option `-l': x is not a number\ndic --help lists every option.\n"},
      {"CP932", nullptr, {"dic", "--gaiji"}, 1, kRefused},
      {"CP932", nullptr, {"dic", "-L", "log.txt"}, 1, kRefused},
      {"CP932", nullptr, {"dic", "--log=log.txt"}, 1, kRefused},
      {"CP932", "-Z", {"dic", "foo"}, 1, "dic: unrecognized option `-Z'\n" + kRefused},
      {"CP932", nullptr, {"dic", "-V"}, 0, "dic version 0.23 1993.12.15 Brelvok\n"},
      // --version answers on standard output, so standard error stays empty.
      {"CP932", nullptr, {"dic", "--version"}, 0, ""},
      {"CP932", nullptr, {"dic", "-V", "-Z"}, 0, "dic version 0.23 1993.12.15 Brelvok\n"},
      {"CP932", nullptr, {"dic", "-eV"}, 0, "dic version 0.23 1993.12.15 Brelvok\n"},
      {"CP932", nullptr, {"dic", "-Z", "-V"}, 1, "dic: unrecognized option `-Z'\n" + kRefused},
      {"CP932",
       nullptr,
       {"C:\\UTIL\\MYDIC.EXE", "-V"},
       0,
       "mydic version 0.23 1993.12.15 Brelvok\n"},
      {"CP932",
       nullptr,
       {"A:\\BIN\\DIC.COM", "-V"},
       0,
       "dic.com version 0.23 1993.12.15 Brelvok\n"},
      {"CP932",
       nullptr,
       {"/usr/local/bin/dic", "-x", "--bad"},
       1,
       "dic: unrecognized option `--bad'\n" + kRefused},
      {"CP932",
       nullptr,
       {"dic", "--" + sjis_word},
       1,
       "dic: unrecognized option `--" + sjis_word + "'\n" + kRefused},
      {"UTF-8", nullptr, {"dic", "--検索"}, 1, "dic: unrecognized option `--検索'\n" + kRefused},
      {"UTF-8", nullptr, {"/opt/辞書/DIC", "-V"}, 0, "dic version 0.23 1993.12.15 Brelvok\n"},
      {"UTF-8", nullptr, {"/opt/辞書", "-V"}, 0, "辞書 version 0.23 1993.12.15 Brelvok\n"},
      {"EUC-JP",
       nullptr,
       {"dic", "--\xB8\xA1"},
       1,
       "dic: unrecognized option `--\xB8\xA1'\n" + kRefused},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Done before the death test, so the child starts with this row's session, charset and DICOPT.
    // Nothing is captured here because EXPECT_EXIT matches what the child writes to standard
    // error.
    fresh(c.charset, c.dicopt);  // the messages reach the real standard error
    Args args(c.args);
    // Usage lines other than the first keep "dic" whatever the program name.
    EXPECT_EXIT(read_command_line(session(), args.argc, args.argv),
                testing::ExitedWithCode(c.status), concat({"^", literal(c.message), "$"}));
  }
}

// Uses a small table of its own, which allows an optional argument and errors that do not end the
// run. After an error the next call simply goes on: "-bq -b" gives 'b', then 'q' with a message,
// then 'b' again.
TEST(CommandLineParser, OptionalArgumentsAndReturnValues) {
  // One entry for each argument kind: 2 optional, 1 required, 0 none. The entry with a null long
  // name ends the table. It is static because the parser leaves a pointer to the matched entry in
  // the session, which outlives this test.
  static const OptionTableEntry table[] = {
      {'o', 2, "opt"}, {'r', 1, "req"}, {'b', 0, "bare"}, {0, 0, nullptr}};
  struct Step {
    // An int because a letter comes back as an unsigned byte: the unknown letter E9h is 0xE9, not
    // a negative number that could be mistaken for -1. Unknown letters return themselves, while an
    // unknown long name or a missing argument returns 0.
    int letter;
    const char* argument;
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<Step> steps;  // each call's result, until -1
    const char* message;
  } cases[] = {
      {{"p", "-o"}, {{'o', nullptr}}, ""},
      {{"p", "-ofoo"}, {{'o', "foo"}}, ""},
      {{"p", "-o=foo"}, {{'o', "foo"}}, ""},
      {{"p", "-o", "word"}, {{'o', "word"}}, ""},
      {{"p", "-o", "-b"}, {{'o', nullptr}, {'b', nullptr}}, ""},
      {{"p", "--opt"}, {{'o', nullptr}}, ""},
      {{"p", "--opt=v"}, {{'o', "v"}}, ""},
      {{"p", "--optv", "w"}, {{'o', "v"}}, ""},
      {{"p", "-bb", "-r", "x", "k"}, {{'b', nullptr}, {'b', nullptr}, {'r', "x"}}, ""},
      {{"p", "-br"}, {{'b', nullptr}, {0, nullptr}}, "dic: option `-r' requires an argument\n"},
      {{"p", "--req"}, {{0, nullptr}}, "dic: option `--req' requires an argument\n"},
      {{"p", "-bq", "-b"},
       {{'b', nullptr}, {'q', nullptr}, {'b', nullptr}},
       "dic: unrecognized option `-q'\n"},
      {{"p", "--bar"}, {{0, nullptr}}, "dic: unrecognized option `--bar'\n"},
      {{"p", "--bare=1"}, {{0, nullptr}}, "dic: unrecognized option `--bare=1'\n"},
      {{"p", "-\xE9"}, {{0xE9, nullptr}}, "dic: unrecognized option `-\xE9'\n"},
      {{"p", "-", "-", "k"}, {}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    fresh("CP932");
    Args args(c.args);
    platform::CapturedOutput captured;
    platform::begin_capture(&captured);
    for (const Step& step : c.steps) {
      // Several calls may work on one word: "-bb" gives 'b' twice, with the rest of the group kept
      // in the session's parser between the calls.
      EXPECT_EQ(next_option(session().option_parser, args.argc, args.argv, table), step.letter);
      // Checked for options without an argument too, so an argument left over from an earlier
      // option would show up here.
      EXPECT_EQ(text_or_none(session().option_parser.option_argument), text_or_none(step.argument));
    }
    // The steps must have used up all the options. The -1 may also come at a keyword with words
    // still left, as for "k" in the row with "-bb", and single dashes before a keyword are passed
    // over.
    EXPECT_EQ(next_option(session().option_parser, args.argc, args.argv, table), -1);
    platform::end_capture();
    EXPECT_EQ(captured.err, c.message);
  }
}

// The inserted words go between "dic" and "x", in their own order. One expected word is written as
// two adjacent literals because a "b" straight after \xA0 would be read as another digit of the
// hexadecimal escape.
TEST(CommandLineEnvWords, InsertsAfterTheProgramName) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, {"dic", "x", "y"}},
      {"", {"dic", "x", "y"}},
      {" \t\n\v\f\r", {"dic", "x", "y"}},
      {"-t", {"dic", "-t", "x", "y"}},
      {"  -t\t-l\n20\r\n", {"dic", "-t", "-l", "20", "x", "y"}},
      // Bytes 80h and above never separate words; there is no quoting.
      {"\x8C\x9F\x8D\xF5 a\xA0"
       "b \x85",
       {"dic", "\x8C\x9F\x8D\xF5",
        "a\xA0"
        "b",
        "\x85", "x", "y"}},
      {"\"a b\"", {"dic", "\"a", "b\"", "x", "y"}},
  };
  for (const Case& c : cases) {
    Args args({"dic", "x", "y"});
    int argc = args.argc;
    char** argv = args.argv;
    // Gets copies of argc and argv, so the call can replace the array while args keeps its own.
    // The second count, 1, keeps the program name in front.
    insert_env_words(session().option_parser, argc, argv, 1, c.text);
    std::vector<std::string> got(argv, argv + argc);
    EXPECT_EQ(got, c.expected) << (c.text ? c.text : "(none)");
    // The new array must end in a null pointer like the one it replaces, also when the text held
    // no words.
    EXPECT_EQ(argv[argc], nullptr);
  }
}

// Covers a text far longer than an ordinary DICOPT, so an array of fixed size would not do, and
// then the places other than directly behind the program name.
TEST(CommandLineEnvWords, LongTextsAndKeepCounts) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += concat({"w", std::to_string(i), " "});
  Args args({"dic", "last"});
  int argc = args.argc;
  char** argv = args.argv;
  insert_env_words(session().option_parser, argc, argv, 1, text.c_str());
  // 100000 words and the two original arguments make 100002. This is an ASSERT because the lines
  // below read up to index 100001, which must exist.
  ASSERT_EQ(argc, 100002);
  EXPECT_STREQ(argv[1], "w0");
  EXPECT_STREQ(argv[100000], "w99999");
  EXPECT_STREQ(argv[100001], "last");

  Args two({"a", "b", "c"});
  argc = two.argc;
  argv = two.argv;
  // Keeping 2 of "a b c" puts the new word behind "b". The next call works on this result, not on
  // the original three words.
  insert_env_words(session().option_parser, argc, argv, 2, "new");
  EXPECT_EQ(std::vector<std::string>(argv, argv + argc),
            (std::vector<std::string>{"a", "b", "new", "c"}));
  // Only four arguments exist, so the count of 99 is cut to 4 and the word goes to the end.
  insert_env_words(session().option_parser, argc, argv, 99, "end");  // more to keep than there are
  EXPECT_EQ(std::vector<std::string>(argv, argv + argc),
            (std::vector<std::string>{"a", "b", "new", "c", "end"}));
}

// The name starts after the last separator of either kind, so "a/b\C" gives "c" and "x\y/z" gives
// "z". Only one ".exe" is taken off, whatever its case, which turns "DIC.EXE.EXE" into "dic.exe";
// ".COM" stays, and a path that ends in a separator gives an empty name.
TEST(CommandLineProgramName, FromPaths) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\UTIL\\MYDIC.EXE", "mydic"},
      {"C:\\TOOLS\\DIC.EXE", "dic"},
      {"DIC.COM", "dic.com"},
      {"/usr/local/bin/dic", "dic"},
      {"dic", "dic"},
      {"DIC.EXE.EXE", "dic.exe"},
      {"DIC.EXEX", "dic.exex"},
      {"DIC.", "dic."},
      {"x\\y/z", "z"},
      {"a/b\\C", "c"},
      {"dir/", ""},
      // 表 is 955Ch: its trail byte is not a path separator, and trail bytes
      // that look like capitals stay as they are (ア is 8341h).
      {"C:\\\x95\x5C\\DIC.EXE", "dic"},
      {"\x95\x5C", "\x95\x5C"},
      {"\\BIN\\\x83\x41.EXE", "\x83\x41"},
  };
  for (const Case& c : cases) {
    // A writable copy, since the name is changed in place and a string literal must not be written
    // to. It lives until the end of the row, long enough for the comparison of the returned
    // pointer.
    std::string path = c.path;
    EXPECT_STREQ(program_name_of(path.data()), c.name) << c.path;
  }
}

// The second byte of a two-byte character can equal a capital: 5Ah in 83h 5Ah is "Z" by itself.
// The row that ends in 83h has a first byte with nothing after it, where the scan must still stop
// at the terminating zero.
TEST(CommandLineFields, LowerCase) {
  struct Case {
    const char* text;
    const char* lowered;
  } cases[] = {
      {"DeViCe", "device"},
      {"FILE 1@[Z]", "file 1@[z]"},
      {"\x83\x41\x83\x5A", "\x83\x41\x83\x5A"},  // アゼ: trail bytes are not letters
      {"AB\x83", "ab\x83"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // Compares the addresses, not the characters: the function must return the same buffer that it
    // was given.
    EXPECT_EQ(to_lower_in_place(text.data()), text.data());
    EXPECT_EQ(text, c.lowered);
  }
}

// Cuts the 11 characters of "Usage : dic" off the expected text and puts the other name in their
// place, so the name may change on the first line only.
TEST(CommandLineUsage, SixLines) {
  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  print_usage("mydic");
  platform::end_capture();
  EXPECT_EQ(captured.err, "Usage : mydic" + kUsage.substr(std::string("Usage : dic").size()));
}

// The order is checked as well as the letters, because the first matching entry wins and moving
// one could change what a word means. Entries without a letter are passed over and may be added
// without touching this list.
TEST(CommandLineTable, TwentyFourEntriesInOrder) {
  const char* expected = "ACDELMNSVacdefgklmnoqsxt";
  int n = 0;
  for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
    if (!option->letter) continue;  // a long name only
    // Stops before expected[n] would be read past its 24 letters when the table has grown. The
    // check after the loop catches a table that has become shorter.
    ASSERT_LT(n, 24);
    EXPECT_EQ(option->letter, expected[n]);
    ++n;
  }
  EXPECT_EQ(n, 24);
}

}  // namespace
}  // namespace dic

namespace dic {
namespace {

// --help names every option of the table with its long name (the short
// form where the table has one), each on a line that says what it does.
TEST(CommandLineHelp, NamesEveryOption) {
  const std::string help = help_text("dic");
  for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
    SCOPED_TRACE(option->long_name);
    if (!option->letter) continue;  // below
    // This entry is shown in the help under its second long name, so the name in the table would
    // not be found there.
    const std::string name = std::string(option->long_name) == "serach_index"
                                 ? "--search_index"
                                 : "--" + std::string(option->long_name);
    const std::string letter = std::string("-") + option->letter;
    // For these three only the letter itself is looked for, with no demand on a long name beside
    // it or a description behind it.
    if (option->letter == 'g' || option->letter == 'L' || option->letter == 'V') {
      EXPECT_NE(help.find(letter), std::string::npos);
      continue;
    }
    const size_t at = help.find(letter + ", " + name);
    // An ASSERT because the position is used as the start of the next search, which would mean
    // nothing if the names were not found.
    ASSERT_NE(at, std::string::npos);
    // The distance from the names to the end of the line shows whether a description follows. For
    // "-a, --all_index" the names take 15 characters, so more than 19 are needed.
    const size_t end = help.find('\n', at);
    // A description follows the names on the same line.
    EXPECT_GT(end - at, letter.size() + 2 + name.size() + 4);
  }
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_NE(help.find("--help"), std::string::npos);
  for (const std::string line : {"-a, --all_index", "-c, --cols N"})
    EXPECT_NE(help.find(line), std::string::npos) << line;
  // The long names without a letter stand where the others' long names do,
  // each with what it does.
  for (const std::string name : {"--help", "--json", "--version"}) {
    // The leading newline and six spaces make sure that the name starts its own help line and is
    // not just mentioned in some text. The space behind it keeps a longer name from matching.
    const size_t at = help.find("\n      " + name + " ");
    ASSERT_NE(at, std::string::npos) << name;
    // Starts one further on because the match itself begins with a newline, which would otherwise
    // be found again and give a length of 0.
    const size_t end = help.find('\n', at + 1);
    EXPECT_GT(end - at, 1 + 26 + 4) << name;
  }
}

// Every option of the table is taken by each of its names (but for the long
// name of -V, which --version takes before it) and gives its letter.
TEST(CommandLineHelp, EveryNameReachesItsEntry) {
  for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
    std::vector<std::string> forms;
    if (option->letter) forms.push_back(std::string("-") + option->letter);
    // The second long name is nullptr for entries that have none. Both long names must lead to the
    // same entry as the letter.
    for (const char* name : {option->long_name, option->also})
      if (name && option->letter != 'V') forms.push_back(std::string("--") + name);
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      // Needed for each form, since the parser would otherwise go on from the index that the form
      // before it left behind.
      fresh("CP932");
      // Any option that can take an argument gets "7" as the next word, including one whose
      // argument is optional.
      Args args(option->argument_kind ? std::vector<std::string>{"dic", form, "7"}
                                      : std::vector<std::string>{"dic", form});
      // kLongOption is 100h, one above the largest byte, so it cannot be confused with a letter.
      const int expected =
          option->letter ? static_cast<unsigned char>(option->letter) : kLongOption;
      EXPECT_EQ(next_option(session().option_parser, args.argc, args.argv, option_table), expected);
      // Compares the entry's address because the returned value is not enough: all entries without
      // a letter give the same kLongOption.
      EXPECT_EQ(session().option_parser.option, option);
      EXPECT_EQ(text_or_none(session().option_parser.option_argument),
                text_or_none(option->argument_kind ? "7" : nullptr));
    }
  }
}

// Read as binary so that the bytes arrive unchanged. A file that cannot be opened is reported but
// does not stop the caller, which then gets an empty text and fails at its own search.
std::string read_source_file(const std::string& path) {
  std::ifstream in(std::string(DIC_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual's list of options names exactly the options of the table: each
// item's head line names one or more of them (\-X, \-\-name), with an
// argument (\fI...) when one of them takes one.
TEST(CommandLineManual, ListsExactlyTheTablesOptions) {
  const std::string manual = read_source_file("man/dic.1");
  const size_t begin = manual.find("\n.SH OPTIONS\n");
  ASSERT_NE(begin, std::string::npos);
  // Searching from begin + 1 keeps the heading of this section from being found again. If no
  // section follows, end is npos and substr simply takes the rest of the file.
  const size_t end = manual.find("\n.SH ", begin + 1);
  std::istringstream section(manual.substr(begin, end - begin));

  // The names found in the manual and those in the table, collected apart and compared at the end.
  // As sets they hold a name once, even if two entries share it.
  std::set<std::string> listed, taken;
  // A long name may hold a hyphen, written \- as in --no-images.
  const std::regex long_name(R"(\\-\\-((?:[a-z_]|\\-)+))"), letter(R"(\\-([A-Za-z])\b)");
  std::string line;
  // The last part of the loop runs after each line, also after a continue, so head tells whether
  // the line before the current one was ".TP". Only such lines are read for option names.
  for (bool head = false; std::getline(section, line); head = line == ".TP") {
    if (!head) continue;
    SCOPED_TRACE(line);
    std::set<std::string> names;
    std::string rest = line;
    // The manual writes each hyphen as "\-", so "\-\-no\-images" is matched with "no\-images"
    // inside and goes into the set as "--no-images".
    for (std::sregex_iterator m(line.begin(), line.end(), long_name), none; m != none; ++m)
      names.insert(concat({"--", std::regex_replace((*m)[1].str(), std::regex(R"(\\-)"), "-")}));
    // The long names are taken out before the single letters are looked for, so that a one-letter
    // piece after a hyphen inside a long name is not counted as an option of its own.
    rest = std::regex_replace(line, long_name, "");
    for (std::sregex_iterator m(rest.begin(), rest.end(), letter), none; m != none; ++m)
      names.insert(concat({"-", (*m)[1].str()}));
    EXPECT_FALSE(names.empty());
    bool takes_argument = false;
    for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
      // An entry without a letter makes a "-" followed by a zero byte here. The letter pattern
      // cannot produce that, so such an entry is found by its long names only.
      const bool named = names.count(std::string("-") + option->letter) ||
                         names.count(std::string("--") + option->long_name) ||
                         (option->also && names.count(std::string("--") + option->also));
      if (named && option->argument_kind != 0) takes_argument = true;
    }
    // Works in both directions: an argument shown for options that take none fails just like one
    // that is left out.
    EXPECT_EQ(line.find("\\fI") != std::string::npos, takes_argument);
    listed.insert(names.begin(), names.end());
  }
  for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
    if (option->letter) taken.insert(std::string("-") + option->letter);
    taken.insert(std::string("--") + option->long_name);
    if (option->also) taken.insert(std::string("--") + option->also);
  }
  // Equality catches an option that the manual lacks as well as one that it lists but the table
  // does not have.
  EXPECT_EQ(listed, taken);
}

// The manual pages carry the version that -V prints.
TEST(CommandLineManual, PagesCarryTheVersion) {
  // Only the first line of each page is searched, so the version has to stand in the title itself.
  // The closing quote is part of the search, which keeps a longer version number with the same
  // beginning from passing.
  for (const char* page : {"man/dic.1", "man/dicbook.1", "man/gaijiview.1", "man/gaijishow.1"}) {
    const std::string text = read_source_file(page);
    const std::string title = text.substr(0, text.find('\n'));
    EXPECT_NE(title.find(std::string("\"dic ") + kVersion + "\""), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace dic
