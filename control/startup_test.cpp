#include "control/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/disc.h"
#include "authoring/files.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

class ReadConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    sector_cache_init(session().book);
    // Drive E: holds a disc of three books.
    platform::add_memory_image(
        "mem:disc", authoring::make_disc(
                        {{"CATALOG1", authoring::make_catalog({{"甲", 2}, {"乙", 3}, {"丙", 4}})},
                         {"A", std::vector<uint8_t>(2048)},
                         {"B", std::vector<uint8_t>(2048)},
                         {"C", std::vector<uint8_t>(2048)}}));
    platform::mscdex_reset("E=mem:disc");
    platform::begin_capture(&captured_);
  }
  void TearDown() override {
    platform::end_capture();
    platform::remove_memory_images();
  }
  std::string write(const std::string& text) {
    std::string path = dir_.file("dic" + std::to_string(files_++) + ".cfg");
    EXPECT_TRUE(authoring::write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
    return path;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> t;
    for (const DictionaryEntry* e = session().registry.entries; e; e = e->next)
      t.push_back(platform::sjis_to_utf8(e->title));
    return t;
  }

  testing_support::TestDir dir_;
  int files_ = 0;
  platform::CapturedOutput captured_;
};

// The book number of a device line is read without wrapping: a number beyond
// the last book registers nothing, one below 1 the first book.
TEST_F(ReadConfigTest, DeviceLineBookNumbersSaturate) {
  struct Case {
    const char* number;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"", {"甲", "乙", "丙"}},
      {"-1", {"甲", "乙", "丙"}},
      {"2", {"乙"}},
      {"65537", {}},       // 1 in 16 bits
      {"65535", {}},       // -1 in 16 bits
      {"4294967298", {}},  // 2 in 32 bits
      {"99999999999999999999999", {}},
      {"-65535", {"甲"}},  // 1 in 16 bits
      {"-99999999999999999999999", {"甲"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    registry_reset(session().registry);
    ASSERT_EQ(read_config(session(), write(std::string("device 4 ") + c.number + "\n").c_str()), 0);
    EXPECT_EQ(titles(), c.titles);
  }
  EXPECT_EQ(captured_.err, "");
}

// A file beyond the size bound, or an endless one, ends with a message.
TEST_F(ReadConfigTest, EndlessFileEndsWithAMessage) {
  EXPECT_EQ(read_config(session(), "/dev/zero"), -1);
  EXPECT_EQ(captured_.err, "dic: config file too large\n");
}

// A file that cannot be opened or read, or is no file, is named with the
// reason.
TEST_F(ReadConfigTest, FileThatCannotBeReadIsNamedWithTheReason) {
  const std::string loop = dir_.file("loop.cfg");
  std::filesystem::create_symlink(loop, loop);
  const std::string missing = dir_.file("missing.cfg");
  const struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {missing, "No such file or directory"},
      {dir_.file("missing") + "/dic.cfg", "No such file or directory"},
      {dir_.path(), "Is a directory"},
      {loop, "Too many levels of symbolic links"},
      {write("file a.book\n") + "/dic.cfg", "Not a directory"},
      {"/proc/self/mem", "Input/output error"},  // opens, but cannot be read
  };
  for (const Case& c : cases) {
    captured_.err.clear();
    registry_reset(session().registry);
    EXPECT_EQ(read_config(session(), c.path.c_str()), -1) << c.path;
    EXPECT_EQ(captured_.err, "dic: " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(session().registry.count, 0);
  }
}

// A file whose first bytes are UTF-8 has its titles converted; a Shift-JIS
// one keeps them.
TEST_F(ReadConfigTest, TitlesInUtf8OrShiftJis) {
  ASSERT_EQ(read_config(session(), write("file a.book 題名\n").c_str()), 0);
  ASSERT_EQ(
      read_config(session(), write("file b.book " + platform::utf8_to_sjis("書名") + "\n").c_str()),
      0);
  EXPECT_EQ(titles(), (std::vector<std::string>{"題名", "書名"}));
}

}  // namespace
}  // namespace dic
