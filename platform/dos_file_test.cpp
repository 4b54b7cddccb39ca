#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/charset.h"
#include "platform/process.h"

namespace platform {
namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_set("DICCHARSET", "UTF-8");
    charset_reset();
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    start_dir_ = here;
    char tmpl[] = "/tmp/dosfile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    for (const char* d : {"Fonts", "Fonts/Sub", "a.b"}) ::mkdir(d, 0755);
    for (const char* f : {"gai16f", "WIDE", "x.", "AB", "ab", "Fonts/Sub/Narrow", "a.b/font",
                          "\xE8\xA1\xA8"}) {  // 表 in UTF-8
      FILE* fp = std::fopen(f, "w");
      std::fputs(f, fp);
      std::fclose(fp);
    }
  }
  // Back to the folder the test began in; the files go with their folder.
  void TearDown() override {
    ASSERT_EQ(::chdir(start_dir_.c_str()), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string start_dir_;
  std::string dir_;
};

TEST_F(DosFileTest, NameRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"gai16f", "gai16f"},
      {"GAI16F", "gai16f"},
      {"wide", "WIDE"},
      {"WIDE.", "WIDE"},  // a DOS user's name without extension
      {"x.", "x."},       // the exact name wins
      {"AB", "AB"},       // an exact match before a folded one
      {"Ab", "AB"},       // several folded matches: the first in byte order
      {"fonts\\sub\\NARROW", "Fonts/Sub/Narrow"},
      {"FONTS/SUB/narrow.", "Fonts/Sub/Narrow"},
      {"A.B\\FONT", "a.b/font"},
      {".\\gai16f", "./gai16f"},
      {"\x95\x5C", "\xE8\xA1\xA8"},  // 表: its second byte is "\", not a separator
      {"", ""},
      {".", ""},
      {"Fonts", ""},  // a directory is no font
      {"missing", ""},
      {"gai16f\\", ""},
      {"nothing.", ""},
  };
  for (const auto& [typed, want] : cases) EXPECT_EQ(dos_resolve_name(typed), want) << typed;
  const std::string absolute = dos_resolve_name(dir_ + "/FONTS/sub/narrow");
  EXPECT_EQ(absolute, dir_ + "/Fonts/Sub/Narrow");
}

TEST_F(DosFileTest, ReadsShortAtTheEnd) {
  const int h = dos_open_read("GAI16F");
  ASSERT_GE(h, 0);
  char buf[64];
  EXPECT_EQ(dos_read(h, buf, sizeof buf), 6);
  EXPECT_EQ(dos_read(h, buf, sizeof buf), 0);
  dos_close(h);
  EXPECT_EQ(dos_open_read("fonts"), -1);
}

}  // namespace
}  // namespace platform
