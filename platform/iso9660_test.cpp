#include "platform/iso9660.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_dir.h"

namespace platform {
namespace {

// An ISO 9660 image of a small tree, written by genisoimage (plain ISO 9660
// names, no Rock Ridge).
class IsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    iso_reset();
    if (std::system("command -v genisoimage >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "genisoimage is not installed";
    const std::string tree = dir_.file("tree");
    std::filesystem::create_directories(tree + "/sub/data");
    std::ofstream(tree + "/catalogs", std::ios::binary) << std::string(2048, 'c');
    std::ofstream(tree + "/sub/data/honmon", std::ios::binary) << std::string(5000, 'h');
    image_ = dir_.file("disc.iso");
    const std::string command = "genisoimage -quiet -o '" + image_ + "' '" + tree + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void TearDown() override { iso_reset(); }

  std::vector<unsigned char> image_bytes() {
    std::ifstream in(image_, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }

  testing_support::TestDir dir_;
  std::string image_;
};

TEST_F(IsoTest, ListsNamesAsTheDiscRecordsThem) {
  std::vector<IsoEntry> root;
  ASSERT_TRUE(iso_list_directory(image_, "/", &root));
  ASSERT_EQ(root.size(), 2u);  // "." and ".." left out
  EXPECT_EQ(root[0].name, "CATALOGS.;1");
  EXPECT_FALSE(root[0].is_directory);
  EXPECT_EQ(root[0].size, 2048u);
  EXPECT_EQ(root[1].name, "SUB");
  EXPECT_TRUE(root[1].is_directory);

  std::vector<IsoEntry> data;
  ASSERT_TRUE(iso_list_directory(image_, "/SUB/DATA", &data));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].name, "HONMON.;1");
  EXPECT_EQ(data[0].size, 5000u);
  // The file's bytes are the run of sectors from its first one.
  const std::vector<unsigned char> bytes = image_bytes();
  const size_t at = size_t{data[0].first_sector} * 2048;
  ASSERT_LE(at + 5000, bytes.size());
  EXPECT_EQ(bytes[at], 'h');
  EXPECT_EQ(bytes[at + 4999], 'h');
}

TEST_F(IsoTest, WhatCannotBeListed) {
  std::vector<IsoEntry> entries;
  EXPECT_FALSE(iso_list_directory(image_, "/NONE", &entries));
  EXPECT_FALSE(iso_list_directory(image_, "/CATALOGS.;1", &entries));  // a file
  EXPECT_FALSE(iso_list_directory(dir_.file("missing.iso"), "/", &entries));
  std::ofstream(dir_.file("plain.img"), std::ios::binary) << std::string(40 * 2048, '\0');
  EXPECT_FALSE(iso_list_directory(dir_.file("plain.img"), "/", &entries));
}

TEST_F(IsoTest, AHugeDirectoryRecordIsRefusedUnread) {
  // The root directory record of the primary volume descriptor (sector 16,
  // offset 156) with a data length of 2 GiB, both byte orders.
  std::vector<unsigned char> bytes = image_bytes();
  unsigned char* length = bytes.data() + 16 * 2048 + 156 + 10;
  const unsigned char le[4] = {0x00, 0x00, 0x00, 0x80};
  for (int i = 0; i < 4; ++i) {
    length[i] = le[i];
    length[4 + i] = le[3 - i];
  }
  const std::string broken = dir_.file("broken.iso");
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::vector<IsoEntry> entries;
  EXPECT_FALSE(iso_list_directory(broken, "/", &entries));
}

}  // namespace
}  // namespace platform
