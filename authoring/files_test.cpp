#include "authoring/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_dir.h"

namespace authoring {
namespace {

using Bytes = std::vector<uint8_t>;

class DicbookOutputTest : public testing::Test {
 protected:
  std::string path(const std::string& name) { return dir_.file(name); }
  // The names in the test's directory: a temporary file left behind shows.
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      found.insert(e.path().filename().string());
    return found;
  }
  Bytes read(const std::string& name) {
    Bytes b;
    // EXPECT_ and not ASSERT_, which works only in a function returning void.
    EXPECT_TRUE(read_file(path(name), b)) << name;
    return b;
  }
  mode_t mode_of(const std::string& name) {
    struct stat st;
    EXPECT_EQ(::stat(path(name).c_str(), &st), 0) << name;
    // The mask drops the file type bits, so that the result compares with a plain octal mode.
    return st.st_mode & 07777;
  }
  testing_support::TestDir dir_;
};

const Bytes kOld = {'o', 'l', 'd'};
// Well over the 4096-byte limit set below, and more than a Linux pipe holds by default (65536
// bytes), so a FIFO's writer has to wait for its reader.
const Bytes kNew(100000, 'n');

TEST_F(DicbookOutputTest, ReplacesARegularFileKeepingItsMode) {
  ASSERT_TRUE(write_file(path("book"), kOld));
  // 0604 is not what a common umask leaves of 0666 (022 gives 0644), so finding it afterwards
  // shows that it came from the old file.
  ASSERT_EQ(::chmod(path("book").c_str(), 0604), 0);
  ASSERT_TRUE(write_file(path("book"), kNew));
  EXPECT_EQ(read("book"), kNew);
  EXPECT_EQ(mode_of("book"), 0604u);
  EXPECT_EQ(names(), std::set<std::string>{"book"});
}

TEST_F(DicbookOutputTest, NewFileTakesTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  // The umask can be read only by setting it. The loop uses EXPECT_, since an ASSERT_ would return
  // before the old one is put back.
  const mode_t saved = ::umask(0);
  for (const auto& c : cases) {
    ::umask(c.umask);
    // The umask goes into the name in decimal (022 makes "new18"), so each case creates a file of
    // its own and takes no mode from an earlier one.
    const std::string name = "new" + std::to_string(c.umask);
    EXPECT_TRUE(write_file(path(name), kNew));
    EXPECT_EQ(mode_of(name), c.mode) << "umask " << std::oct << c.umask;
  }
  ::umask(saved);
}

TEST_F(DicbookOutputTest, AnOutputNotCommittedLeavesTheOldFile) {
  ASSERT_TRUE(write_file(path("book"), kOld));
  {
    OutputFile out;
    ASSERT_TRUE(out.open(path("book"), true));
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), out.stream()), kNew.size());
    // Pushes the new bytes out of the stream's buffer, so that the old content is checked while
    // the new one is already in the temporary file.
    ASSERT_EQ(std::fflush(out.stream()), 0);
    EXPECT_EQ(names().size(), 2u);  // the temporary file beside the book
    EXPECT_EQ(read("book"), kOld);
  }  // dropped unfinished
  EXPECT_EQ(read("book"), kOld);
  EXPECT_EQ(names(), std::set<std::string>{"book"});

  OutputFile out;
  ASSERT_TRUE(out.open(path("new")));
  // Here the name did not exist before, so nothing at all may stay. The destructor calls abandon()
  // a second time, which must do no harm.
  out.abandon();
  EXPECT_EQ(names(), std::set<std::string>{"book"});
}

// A write that fails part way (a file size limit stands in for a full disk).
TEST_F(DicbookOutputTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  ASSERT_TRUE(write_file(path("book"), kOld));
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit goes down: a process may raise that again up to the hard one without
  // privileges.
  small.rlim_cur = 4096;
  // The default action of SIGXFSZ ends the process; with the signal ignored, the write past the
  // limit fails with EFBIG instead.
  auto* old_action = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  const bool written = write_file(path("book"), kNew);
  // Taken at once, as the calls that restore the limit and the signal may change errno.
  const int error = errno;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_action);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(read("book"), kOld);
  EXPECT_EQ(names(), std::set<std::string>{"book"});
}

TEST_F(DicbookOutputTest, OpenFailuresSayWhy) {
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"", ENOENT},
      {dir_.path(), EISDIR},
      {dir_.path() + "/", EISDIR},
      {dir_.file("no/such/dir/book"), ENOENT},
  };
  for (const auto& c : cases) {
    OutputFile out;
    // Cleared so that the code left by the case before cannot pass for this one.
    errno = 0;
    EXPECT_FALSE(out.open(c.path)) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(DicbookOutputTest, ALinkIsFollowedAndStays) {
  ASSERT_TRUE(write_file(path("target"), kOld));
  // Both link texts are relative, so they must be resolved from the link's directory and not from
  // the working directory. Writing through "dangling" has to create "missing".
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", path("dangling").c_str()), 0);
  ASSERT_TRUE(write_file(path("link"), kNew));
  ASSERT_TRUE(write_file(path("dangling"), kOld));
  EXPECT_EQ(read("target"), kNew);
  EXPECT_EQ(read("missing"), kOld);
  for (const char* link : {"link", "dangling"})
    EXPECT_TRUE(std::filesystem::is_symlink(path(link))) << link;
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "link", "missing", "target"}));
}

// A device is written straight, and stays when the write fails.
TEST_F(DicbookOutputTest, ADeviceIsWrittenStraightAndKept) {
  // On Linux every write to /dev/full fails with ENOSPC. Going through links in the test's
  // directory lets names() show a temporary file made beside them.
  ASSERT_EQ(::symlink("/dev/full", path("full").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", path("null").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(write_file(path("full"), kNew));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(write_file(path("null"), kNew));
  OutputFile out;
  EXPECT_TRUE(out.open(path("null"), true));
  out.abandon();
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_EQ(names(), (std::set<std::string>{"full", "null"}));
}

// A FIFO gets the bytes as they are written, and a seekable stream for it
// gathers them and sends them at commit().
TEST_F(DicbookOutputTest, AFifoIsWrittenStraight) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (bool seekable : {false, true}) {
    Bytes got;
    // Opening a FIFO for writing waits for a reader, so the reader needs its own thread. It ends
    // at end of file, so join() returns only if commit() has closed the writing end.
    std::thread reader([&] { EXPECT_TRUE(read_file(path("fifo"), got)); });
    OutputFile out;
    ASSERT_TRUE(out.open(path("fifo"), seekable));
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), out.stream()), kNew.size());
    if (seekable) {
      // A FIFO cannot seek, so changing byte 5 after the fact works only on the gathered copy.
      ASSERT_EQ(std::fseek(out.stream(), 5, SEEK_SET), 0);
      ASSERT_EQ(std::fputc('X', out.stream()), 'X');
    }
    EXPECT_TRUE(out.commit());
    reader.join();
    Bytes want = kNew;
    if (seekable) want[5] = 'X';
    EXPECT_EQ(got, want) << "seekable " << seekable;
    EXPECT_TRUE(std::filesystem::is_fifo(path("fifo")));
  }
  EXPECT_EQ(names(), std::set<std::string>{"fifo"});
}

// SIGTERM, SIGINT and SIGHUP in the middle of a write remove the temporary
// file and end the program by that signal. The child puts the signal at its
// default action if this test program was started with it ignored (a
// handler an earlier output installed stays).
TEST_F(DicbookOutputTest, ASignalRemovesTheTemporaryFile) {
  ASSERT_TRUE(write_file(path("book"), kOld));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction action;
      if (::sigaction(signal, nullptr, &action) != 0) ::_exit(5);
      if (action.sa_handler == SIG_IGN) std::signal(signal, SIG_DFL);
      OutputFile out;
      if (!out.open(path("book")) || std::fwrite(kNew.data(), 1, 10, out.stream()) != 10 ||
          names().size() != 2)
        ::_exit(3);
      ::raise(signal);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(read("book"), kOld);
    EXPECT_EQ(names(), std::set<std::string>{"book"}) << "signal " << signal;
  }
}

// A signal ignored when the program starts (as under nohup) stays ignored:
// the write goes on and is put in place.
TEST_F(DicbookOutputTest, AnIgnoredSignalLetsTheWriteFinish) {
  ASSERT_TRUE(write_file(path("book"), kOld));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(signal, SIG_IGN);
      OutputFile out;
      if (!out.open(path("book")) || std::fwrite(kNew.data(), 1, 10, out.stream()) != 10)
        ::_exit(3);
      ::raise(signal);
      if (std::fwrite(kNew.data() + 10, 1, kNew.size() - 10, out.stream()) != kNew.size() - 10 ||
          !out.commit())
        ::_exit(4);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read("book"), kNew) << "signal " << signal;
    EXPECT_EQ(names(), std::set<std::string>{"book"}) << "signal " << signal;
    ASSERT_TRUE(write_file(path("book"), kOld));
  }
}

// The temporary files of killed runs go when the output is next opened:
// only regular files named as its temporary files, one link each, that no
// live run holds locked.
TEST_F(DicbookOutputTest, OpenRemovesTheTemporaryFilesOfKilledRuns) {
  ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub/real", path("link").c_str()), 0);
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".book.dicbook.Ab12Cd", true},      // left by a killed run
      {".book.dicbook.zzzzzz", true},      //
      {".book.dicbook.Ab12C", false},      // not six characters
      {".book.dicbook.Ab12Cd7", false},    //
      {".book.dicbook.Ab-2Cd", false},     // not letters and digits
      {".book.dicbookAb12Cd", false},      //
      {".book.backup", false},             // the user's
      {"book.dicbook.Ab12Cd", false},      // not hidden
      {".other.dicbook.Ab12Cd", false},    // another output's
      {".book.dicbook.Locked", false},     // a live run's (locked below)
      {".book.dicbook.Linked", false},     // with a second name
      {".book.dicbook.FiFo00", false},     // not a regular file
      {".book.dicbook.SymLnk", false},     //
      {"sub/.real.dicbook.Ab12Cd", true},  // the file a link names is the output
      {".link.dicbook.Ab12Cd", false},     // never made: the link's file is replaced
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    if (name == ".book.dicbook.FiFo00")
      ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
    else if (name == ".book.dicbook.SymLnk")
      ASSERT_EQ(::symlink(".book.dicbook.Ab12Cd", path(name).c_str()), 0);
    else
      ASSERT_TRUE(write_file(path(name), kOld)) << name;
  }
  ASSERT_EQ(::link(path(".book.dicbook.Linked").c_str(), path("second").c_str()), 0);
  const int held = ::open(path(".book.dicbook.Locked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  for (const char* output : {"book", "link"}) {
    OutputFile out;
    ASSERT_TRUE(out.open(path(output), true)) << output;
    ASSERT_TRUE(out.commit()) << output;
  }
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path(c.name))), !c.removed)
        << c.name;
  ::close(held);
}

// Two outputs of one file open at once: neither takes the other's temporary
// file for a stale one, and the one committed last is the file.
TEST_F(DicbookOutputTest, TwoLiveOutputsOfOneFileKeepTheirTemporaryFiles) {
  OutputFile first, second;
  ASSERT_TRUE(first.open(path("book")));
  ASSERT_TRUE(second.open(path("book")));
  EXPECT_EQ(names().size(), 2u);
  ASSERT_EQ(std::fwrite(kOld.data(), 1, kOld.size(), first.stream()), kOld.size());
  ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), second.stream()), kNew.size());
  EXPECT_TRUE(first.commit());
  EXPECT_TRUE(second.commit());
  EXPECT_EQ(read("book"), kNew);
  EXPECT_EQ(names(), std::set<std::string>{"book"});
}

// A book and its companions: the new ones take the old ones' places, and an
// old companion the run has none for goes (a regular file only).
TEST_F(DicbookOutputTest, ASetIsPutInPlaceTogether) {
  ASSERT_EQ(::mkdir(path("maps").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("maps/real.map", path("x.map").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("x-pipe").c_str(), 0600), 0);
  for (const char* name : {"x.book", "maps/real.map", "x-narrow.fnt", "x-wide.fnt"})
    ASSERT_TRUE(write_file(path(name), kOld)) << name;
  const Bytes map = {'m', 'a', 'p'};
  const Bytes font = {'f', 'o', 'n', 't'};
  OutputFile book, map_out, font_out;
  ASSERT_TRUE(book.open(path("x.book"), true));
  ASSERT_TRUE(map_out.open(path("x.map")));
  ASSERT_TRUE(font_out.open(path("x-narrow.fnt")));
  ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), book.stream()), kNew.size());
  ASSERT_EQ(std::fwrite(map.data(), 1, map.size(), map_out.stream()), map.size());
  ASSERT_EQ(std::fwrite(font.data(), 1, font.size(), font_out.stream()), font.size());
  std::string failed = "none";
  EXPECT_TRUE(commit_set(book,
                         {{path("x.map"), &map_out},
                          {path("x-narrow.fnt"), &font_out},
                          {path("x-wide.fnt"), nullptr},
                          {path("x-pipe"), nullptr},
                          {path("x-none"), nullptr}},
                         failed));
  EXPECT_EQ(read("x.book"), kNew);
  EXPECT_EQ(read("maps/real.map"), map);
  EXPECT_TRUE(std::filesystem::is_symlink(path("x.map")));
  EXPECT_EQ(read("x-narrow.fnt"), font);
  EXPECT_TRUE(std::filesystem::is_fifo(path("x-pipe")));
  EXPECT_EQ(names(), (std::set<std::string>{"maps", "x-narrow.fnt", "x-pipe", "x.book", "x.map"}));
  EXPECT_EQ(std::filesystem::directory_iterator(path("maps"))->path().filename(), "real.map");
}

// A companion that cannot be written keeps the whole old set, with nothing
// beside it, and says which file failed.
TEST_F(DicbookOutputTest, ASetWithAFailedCompanionKeepsTheOldSet) {
  ASSERT_EQ(::symlink("/dev/full", path("x.map").c_str()), 0);
  for (const char* name : {"x.book", "x-wide.fnt"}) ASSERT_TRUE(write_file(path(name), kOld));
  OutputFile book, map_out;
  ASSERT_TRUE(book.open(path("x.book"), true));
  ASSERT_TRUE(map_out.open(path("x.map")));
  ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), book.stream()), kNew.size());
  ASSERT_EQ(std::fwrite(kOld.data(), 1, kOld.size(), map_out.stream()), kOld.size());  // buffered
  std::string failed;
  errno = 0;
  EXPECT_FALSE(
      commit_set(book, {{path("x.map"), &map_out}, {path("x-wide.fnt"), nullptr}}, failed));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(failed, path("x.map"));
  EXPECT_EQ(read("x.book"), kOld);
  EXPECT_EQ(read("x-wide.fnt"), kOld);
  EXPECT_EQ(names(), (std::set<std::string>{"x-wide.fnt", "x.book", "x.map"}));
}

}  // namespace
}  // namespace authoring
