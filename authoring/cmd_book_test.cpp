/*
 * Runs the dicbook book, edict, enamdict and kanjidic commands in this process on small inputs and
 * checks the exit status, the exact text on standard error and the book written. A test makes its
 * inputs with put in a temporary directory of its own, calls the command through run, and reads
 * the result back with read_file or looks for it with stat. Failures are kept in tables of cases
 * whose expected messages hold the directory's path, so a change of wording in a command has to be
 * made here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "authoring/dicbook_commands.h"
#include "authoring/files.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

// The bytes go out unchanged, so a test can give EUC-JP as escapes as well as UTF-8 text. The
// result is meant for ASSERT_TRUE, since a test without its input would fail misleadingly later.
bool put(const std::string& path, const std::string& text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// args holds only what follows the command's name, so {} calls the command with argc 0. It is
// taken by value because argv needs writable characters: the pointers lead into these strings,
// which live until the return.
int run(int (*command)(int, char**), std::vector<std::string> args, std::string* err = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // Standard error is captured even when err is null. The capture has to be ended before the next
  // call, as googletest allows one at a time.
  testing::internal::CaptureStderr();
  const int status = command(static_cast<int>(argv.size()), argv.data());
  const std::string captured = testing::internal::GetCapturedStderr();
  if (err) *err = captured;
  return status;
}

TEST(CmdBook, BookWritesTheSourceAsABook) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  ASSERT_TRUE(put(dir + "/s.txt", "@entry a\n@heading あ\ntext\n@menu\n{ref:a|あ}\n"));
  std::string err;
  EXPECT_EQ(run(dicbook_book, {dir + "/s.txt", dir + "/s.book"}, &err), 0);
  EXPECT_EQ(err, "");
  std::vector<uint8_t> book;
  ASSERT_TRUE(read_file(dir + "/s.book", book));
  ASSERT_EQ(book.size(), 3u * 2048);  // table, body, menu
  EXPECT_EQ(book[1], 2);
  EXPECT_EQ(book[16 + 16], 0x01);
}

TEST(CmdBook, BookFailures) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  // The unknown markup stands on the second line, hence the ":2:" in the expected message. That
  // message starts with the source's path, not with "dicbook book".
  ASSERT_TRUE(put(dir + "/bad.txt", "@entry a\n{nope}\n"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{dir + "/bad.txt", dir + "/x.book"}, 1, dir + "/bad.txt:2: unknown markup {nope}\n"},
      {{dir + "/none.txt", dir + "/x.book"}, 1, "dicbook book: cannot read " + dir + "/none.txt\n"},
      {{dir + "/bad.txt"}, 2, "usage: dicbook book SOURCE BOOK\n"},
  };
  // Status 1 is a source that cannot be used, status 2 a wrong number of arguments.
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(dicbook_book, c.args, &err), c.status);
    EXPECT_EQ(err, c.err);
  }
}

// What dicbook edict, enamdict and kanjidic say when the dictionary cannot
// be read or holds no entries, and their warnings after a book is written.
TEST(CmdBook, DictionaryBooksFailAndWarnAlike) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  ASSERT_TRUE(put(dir + "/empty.txt", "\n"));
  // One line that is no entry and one character outside JIS X 0208 (😀) in
  // an entry of each dictionary, in UTF-8.
  ASSERT_TRUE(put(dir + "/edict.txt", "ねこ /cat 😀/\nbad\n"));
  // The bad line is the second in all three dictionaries, so that one warning text fits them; in
  // kanjidic.txt the "#" line before it is not counted as malformed.
  ASSERT_TRUE(put(dir + "/enamdict.txt", "山田 [やまだ] /(s) Yamada 😀/\nbad\n"));
  ASSERT_TRUE(
      put(dir + "/kanjidic.txt", "# KANJIDIC\nbad\n水 3F65 U6c34 B85 S4 スイ みず {water 😀}\n"));
  // Starts at the colon because the loop puts "dicbook NAME" in front. The second warning is a
  // line of its own and so is spelled out in full in the cases.
  const std::string warnings = ": warning: skipped 1 malformed line (the first is line 2)\n";
  struct Case {
    int (*command)(int, char**);
    std::string name;
    std::string input;
    int status;
    std::string err;  // after "dicbook NAME"
  } cases[] = {
      {dicbook_edict, "edict", dir, 1, ": cannot read " + dir + "\n"},
      {dicbook_enamdict, "enamdict", dir, 1, ": cannot read " + dir + "\n"},
      {dicbook_kanjidic, "kanjidic", dir, 1, ": cannot read " + dir + "\n"},
      {dicbook_edict, "edict", dir + "/empty.txt", 1,
       ": " + dir + "/empty.txt: no dictionary entries\n"},
      {dicbook_enamdict, "enamdict", dir + "/empty.txt", 1,
       ": " + dir + "/empty.txt: no dictionary entries\n"},
      {dicbook_kanjidic, "kanjidic", dir + "/empty.txt", 1,
       ": " + dir + "/empty.txt: no kanji entries\n"},
      {dicbook_edict, "edict", dir + "/edict.txt", 0,
       warnings + "dicbook edict: warning: 1 character outside JIS X 0208 written as 〓\n"},
      {dicbook_enamdict, "enamdict", dir + "/enamdict.txt", 0,
       warnings + "dicbook enamdict: warning: 1 character outside JIS X 0208 written as 〓\n"},
      {dicbook_kanjidic, "kanjidic", dir + "/kanjidic.txt", 0,
       warnings + "dicbook kanjidic: warning: 1 character outside JIS X 0208 written as 〓\n"},
  };
  for (const Case& c : cases) {
    // The cases of one command share this path. Those that fail stand before the one that
    // succeeds, since a book left by an earlier success would break the check that a failure
    // leaves none.
    const std::string book = dir + "/" + c.name + ".book";
    std::string err;
    EXPECT_EQ(run(c.command, {c.input, book}, &err), c.status) << c.name << " " << c.input;
    EXPECT_EQ(err, "dicbook " + c.name + c.err) << c.input;
    struct stat st;
    EXPECT_EQ(::stat(book.c_str(), &st) == 0, c.status == 0) << c.name << " " << c.input;
  }
}

// The ordering options: a source that cannot be read is said and no book is
// written; a usage error names the options.
TEST(CmdBook, OrderingOptionsFail) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  ASSERT_TRUE(put(dir + "/edict.txt", "ねこ [ねこ] /cat/\n"));
  // The priority dictionary lacks its index file, so the first case fails on codes.index although
  // codes.dict can be read.
  ASSERT_TRUE(put(dir + "/codes.dict", "[ichi1] 猫 /n/, [ichi1] ねこ /n/\n"));  // no .index
  const std::string in = dir + "/edict.txt", book = dir + "/out.book";
  // In the third case both options are unusable, and the message expected is the one about the
  // word costs. In the usage cases the option swallows the input's path as its value, which leaves
  // one argument where two are needed.
  struct Case {
    int (*command)(int, char**);
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {dicbook_edict,
       {"--priority", dir + "/codes.dict", in, book},
       1,
       "dicbook edict: cannot read " + dir + "/codes.index\n"},
      {dicbook_edict,
       {"--priority", dir + "/none.dict.dz", in, book},
       1,
       "dicbook edict: cannot read " + dir + "/none.dict.dz\n"},
      {dicbook_edict,
       {"--frequency", dir + "/none", "--priority", dir + "/codes.dict", in, book},
       1,
       "dicbook edict: cannot read word costs from " + dir + "/none\n"},
      {dicbook_edict,
       {"--priority", in, book},
       2,
       "usage: dicbook edict [--frequency DIR] [--priority DICT] EDICT BOOK\n"},
      {dicbook_enamdict,
       {"--frequency", dir + "/none", in, book},
       1,
       "dicbook enamdict: cannot read word costs from " + dir + "/none\n"},
      {dicbook_enamdict,
       {"--frequency", in, book},
       2,
       "usage: dicbook enamdict [--frequency DIR] ENAMDICT BOOK\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.command, c.args, &err), c.status) << c.args[0];
    EXPECT_EQ(err, c.err);
    struct stat st;
    // No case may create out.book, so one path serves them all and a book left by any case fails
    // the test.
    EXPECT_NE(::stat(book.c_str(), &st), 0);
  }
}

TEST(CmdBook, EdictWarnsAboutSkippedLines) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  // "ねこ /cat/" and a header in EUC-JP; one broken line.
  ASSERT_TRUE(put(dir + "/e.txt", "\xA1\xA9\xA1\xA9 /test/\n\xA4\xCD\xA4\xB3 /cat/\nbad\n"));
  std::string err;
  EXPECT_EQ(run(dicbook_edict, {dir + "/e.txt", dir + "/e.book"}, &err), 0);
  EXPECT_EQ(err, "dicbook edict: warning: skipped 1 malformed line (the first is line 3)\n");
  std::vector<uint8_t> book;
  ASSERT_TRUE(read_file(dir + "/e.book", book));
  // Index table, body, menu, copyright and ten one-page index trees.
  EXPECT_EQ(book.size(), 14u * 2048);
  // The same file in UTF-8 gives the same book.
  ASSERT_TRUE(put(dir + "/u.txt", "？？ /test/\nねこ /cat/\nbad\n"));
  EXPECT_EQ(run(dicbook_edict, {dir + "/u.txt", dir + "/u.book"}, &err), 0);
  std::vector<uint8_t> utf8_book;
  ASSERT_TRUE(read_file(dir + "/u.book", utf8_book));
  EXPECT_EQ(utf8_book, book);

  // UTF-8 after 100 KiB of ASCII lines is still told apart.
  std::string ascii;
  while (ascii.size() < 100 * 1024) ascii += "cat /cat/\n";
  // The loop adds 10 bytes at a time and so gives 10240 lines, exactly 102400 bytes, before the
  // first character that is not ASCII. The empty standard error below shows that this last line
  // was neither skipped nor written with a substitute.
  ASSERT_TRUE(put(dir + "/late.txt", ascii + "猫 [ねこ] /cat/\n"));
  EXPECT_EQ(run(dicbook_edict, {dir + "/late.txt", dir + "/late.book"}, &err), 0);
  EXPECT_EQ(err, "");

  ASSERT_TRUE(put(dir + "/empty.txt", "\n"));
  EXPECT_EQ(run(dicbook_edict, {dir + "/empty.txt", dir + "/x.book"}, &err), 1);
  EXPECT_EQ(err, "dicbook edict: " + dir + "/empty.txt: no dictionary entries\n");
  std::vector<uint8_t> none;
  EXPECT_FALSE(read_file(dir + "/x.book", none)) << "no book is left after a failure";
  // With no arguments at all the command must answer with its usage status before it looks at
  // argv.
  EXPECT_EQ(run(dicbook_edict, {}, &err), 2);
}

// A dictionary given through a pipe makes the same book as from a file: the
// encoding's sample is read again from the start (lines lost otherwise).
TEST(CmdBook, EdictFromAPipeKeepsEveryLine) {
  const testing_support::TestDir temp;
  const std::string dir = temp.path();
  std::string text;
  // 200 KiB is more than a pipe usually holds, so the writer has to wait for the command to read,
  // and the text cannot be taken in one gulp.
  for (int i = 0; text.size() < 200 * 1024; ++i)
    text += "word" + std::to_string(i) + " /gloss " + std::to_string(i) + "/\n";
  text += "猫 [ねこ] /cat/\n";
  ASSERT_TRUE(put(dir + "/e.txt", text));
  ASSERT_EQ(run(dicbook_edict, {dir + "/e.txt", dir + "/file.book"}), 0);
  const std::string fifo = dir + "/e.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO waits for the other end, so the writer needs a thread of its own: on one
  // thread, the open would never return.
  std::thread feed([&] {
    if (std::FILE* f = std::fopen(fifo.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  });
  // EXPECT and not ASSERT: an early return here would destroy a thread not yet joined, which ends
  // the whole program.
  EXPECT_EQ(run(dicbook_edict, {fifo, dir + "/pipe.book"}), 0);
  feed.join();
  std::vector<uint8_t> from_file, from_pipe;
  ASSERT_TRUE(read_file(dir + "/file.book", from_file));
  ASSERT_TRUE(read_file(dir + "/pipe.book", from_pipe));
  EXPECT_EQ(from_pipe, from_file);
}

}  // namespace
}  // namespace authoring
