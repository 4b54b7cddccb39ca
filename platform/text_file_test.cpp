/*
 * Checks the bounded text reader and the whole-file writer against real files. The reader tests
 * write bytes into a test directory, open them with TextFileReader and drain it line by line, and
 * only then ask end() why reading stopped, since that is settled once no byte is left. The charset
 * answer is ready as soon as open returns. Device and proc paths stand in for endless input, a
 * failing read and a full disk, so those cases need Linux.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "authoring/files.h"
#include "platform/charset.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

using End = TextFileReader::End;

class TextFileTest : public testing::Test {
 protected:
  // The counter gives every call a new name, so one test can keep several files without
  // overwriting an earlier one. A failed write is reported, but the path is still returned.
  std::string write(const std::string& bytes) {
    std::string path = dir_.file("text" + std::to_string(files_++));
    EXPECT_TRUE(authoring::write_file(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    return path;
  }
  // Every line of the file, read with the limit.
  std::vector<std::string> lines(TextFileReader& file, size_t max) {
    std::vector<std::string> all;
    std::string line;
    while (file.read_line(line, max)) all.push_back(line);
    return all;
  }
  testing_support::TestDir dir_;
  int files_ = 0;
};

// With max 3, "abcdefg\nh" gives "abc" and "def" because no line feed is among the three bytes
// looked at; then "g\n" ends at its line feed, and "h" ends with the file.
TEST_F(TextFileTest, LinesAsAnFgetsBufferReadsThem) {
  struct Case {
    const char* name;
    std::string file;
    size_t max;
    std::vector<std::string> lines;
  };
  // The NUL case passes its length of 4, because a string built from the bare literal would stop
  // at the NUL.
  const Case cases[] = {
      {"line feeds kept", "ab\ncd\n", 10, {"ab\n", "cd\n"}},
      {"no final line feed", "ab\ncd", 10, {"ab\n", "cd"}},
      {"a long line cut", "abcdefg\nh", 3, {"abc", "def", "g\n", "h"}},
      {"a line of the limit, then its line feed alone", "abc\n", 3, {"abc", "\n"}},
      {"empty lines", "\n\n", 3, {"\n", "\n"}},
      {"NUL bytes are bytes", std::string("a\0b\n", 4), 10, {std::string("a\0b\n", 4)}},
      {"empty", "", 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFileReader file;
    ASSERT_TRUE(file.open(write(c.file).c_str()));
    EXPECT_EQ(lines(file, c.max), c.lines);
    EXPECT_EQ(file.end(), End::kEndOfFile);
  }
}

TEST_F(TextFileTest, ThePrefixDecidesTheCharset) {
  const std::string sjis_kanji = "\x8A\xBF";  // 漢 in Shift-JIS
  struct Case {
    const char* name;
    std::string file;
    bool utf8;
  };
  // One byte short of the prefix, so the first byte of whatever follows is the prefix's last. A
  // UTF-8 lead byte there is dropped as a cut character, while 8Ah cannot start one and makes the
  // prefix invalid.
  const std::string ascii(kCharsetPrefix - 1, 'a');
  const Case cases[] = {
      {"ASCII", "device 4\n", true},
      {"empty", "", true},
      {"UTF-8", "file a.book 漢字\n", true},
      {"Shift-JIS", "file a.book " + sjis_kanji + "\n", false},
      {"a UTF-8 character cut by the prefix end", ascii + "漢\n", true},
      {"Shift-JIS only after the prefix", ascii + "a" + sjis_kanji, true},
      {"Shift-JIS at the end of the prefix", ascii + sjis_kanji, false},
      {"a cut UTF-8 character at the file end", "a\xE6\xBC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFileReader file;
    ASSERT_TRUE(file.open(write(c.file).c_str()));
    EXPECT_EQ(file.utf8(), c.utf8);
    std::string all;
    for (const std::string& line : lines(file, 511)) all += line;
    EXPECT_EQ(all, c.file) << "every byte is handed out";
  }
}

TEST_F(TextFileTest, ReadingStopsAtTheBound) {
  struct Case {
    const char* name;
    std::string file;
    End end;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"exactly the bound", "ab\ncdefgh", End::kEndOfFile, {"ab\n", "cdefgh"}},
      {"one byte more", "ab\ncdefghi", End::kTooLarge, {"ab\n", "cdefgh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With a bound of 9 the reader asks for 10 bytes. The first file yields 9 and then end of
    // file; the second yields 10, so its "i" is dropped.
    TextFileReader file(9);
    ASSERT_TRUE(file.open(write(c.file).c_str()));
    EXPECT_EQ(lines(file, 100), c.lines);
    EXPECT_EQ(file.end(), c.end);
  }
  TextFileReader endless;
  ASSERT_TRUE(endless.open("/dev/zero"));
  // No line feed ever comes, so lines are 511 bytes long, except for a last one of 64.
  size_t bytes = 0;
  std::string line;
  while (endless.read_line(line, 511)) bytes += line.size();
  EXPECT_EQ(bytes, kTextFileLimit);
  EXPECT_EQ(endless.end(), End::kTooLarge);
}

// A file that cannot be opened, or a directory, says why; a read error too.
TEST_F(TextFileTest, OpenAndReadFailures) {
  TextFileReader missing;
  EXPECT_FALSE(missing.open(dir_.file("missing").c_str()));
  EXPECT_EQ(missing.error(), ENOENT);
  TextFileReader directory;
  EXPECT_FALSE(directory.open(dir_.path().c_str()));
  EXPECT_EQ(directory.error(), EISDIR);
  std::string line;
  // After a failed open the reader holds no descriptor and no bytes, so reading just returns
  // false.
  EXPECT_FALSE(directory.read_line(line, 10));
  // /proc/self/mem opens, but reading it from offset 0 fails (EIO).
  TextFileReader unreadable;
  // Opening succeeds even though the prefix read already failed; the failure shows through
  // read_line and end().
  ASSERT_TRUE(unreadable.open("/proc/self/mem"));
  EXPECT_FALSE(unreadable.read_line(line, 10));
  EXPECT_EQ(unreadable.end(), End::kReadError);
  EXPECT_EQ(unreadable.error(), EIO);
  TextFileReader fine;
  ASSERT_TRUE(fine.open(write("a\n").c_str()));
  EXPECT_EQ(fine.error(), 0);
}

TEST_F(TextFileTest, WriteWholeFileReplacesTheFile) {
  // The old text is longer than the new, so bytes left over from it would show.
  std::string path = write("an older and longer text");
  int error = -1;
  ASSERT_EQ(write_whole_file(path.c_str(), "new", error), FileWrite::kWritten);
  EXPECT_EQ(error, 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(authoring::read_file(path, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
}

// Each failure tells whether the file was opened and why it failed.
TEST_F(TextFileTest, WriteWholeFileFailures) {
  struct Case {
    std::string path;
    FileWrite result;
    int error;
  };
  const Case cases[] = {
      {dir_.file("no/such/folder"), FileWrite::kNotOpened, ENOENT},
      {dir_.path(), FileWrite::kNotOpened, EISDIR},
      {"/dev/full", FileWrite::kWriteFailed, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int error = 0;
    EXPECT_EQ(write_whole_file(c.path.c_str(), "x", error), c.result);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace platform
