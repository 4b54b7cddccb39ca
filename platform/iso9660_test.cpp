#include "platform/iso9660.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_dir.h"

namespace platform {
namespace {

constexpr size_t kPvd = 16 * 2048;  // the primary volume descriptor

uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A 4-byte field of both byte orders: little-endian, then big-endian.
void put_word(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(value >> (8 * i));
    p[7 - i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

// A directory record written out from its layout: length, extent (at 2),
// data length (at 10), flags (at 25), name length (at 32), name (at 33).
void put_record(unsigned char* p, unsigned length, const std::string& name, uint32_t extent,
                uint32_t size, unsigned char flags) {
  std::memset(p, 0, length);
  p[0] = static_cast<unsigned char>(length);
  put_word(p + 2, extent);
  put_word(p + 10, size);
  p[25] = flags;
  p[32] = static_cast<unsigned char>(name.size());
  std::memcpy(p + 33, name.data(), name.size());
}

// Valid records of empty files from byte `from` up to byte `to` of a
// directory sector.
void fill(unsigned char* sector, size_t from, size_t to) {
  for (size_t at = from; at < to;) {
    const size_t left = to - at;
    const size_t length = left > 255 ? (left - 255 < 34 ? 200 : 255) : left;
    put_record(sector + at, static_cast<unsigned>(length), "F", 0, 0, 0);
    at += length;
  }
}

// The extent of the record named `name` in the directory sector `sector`.
uint32_t extent_of(const std::vector<unsigned char>& bytes, uint32_t sector,
                   const std::string& name) {
  const unsigned char* s = bytes.data() + size_t{sector} * 2048;
  for (size_t at = 0; at < 2048 && s[at] != 0; at += s[at])
    if (std::string(reinterpret_cast<const char*>(s + at + 33), s[at + 32]) == name)
      return le32(s + at + 2);
  return 0;
}

// The byte after the last record of the directory sector `sector`.
size_t records_end(const std::vector<unsigned char>& bytes, uint32_t sector) {
  const unsigned char* s = bytes.data() + size_t{sector} * 2048;
  size_t at = 0;
  while (at < 2048 && s[at] != 0) at += s[at];
  return at;
}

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

  // Writes a changed image to broken_.
  void write_image(const std::vector<unsigned char>& bytes) {
    broken_ = dir_.file("broken.iso");
    std::ofstream(broken_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  testing_support::TestDir dir_;
  std::string image_;
  std::string broken_;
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
  // Nothing is damaged: there is no such directory.
  std::vector<IsoEntry> entries;
  std::string wrong = "unchanged";
  EXPECT_FALSE(iso_list_directory(image_, "/NONE", &entries, &wrong));
  EXPECT_EQ(wrong, "");
  wrong = "unchanged";
  EXPECT_FALSE(iso_list_directory(image_, "/CATALOGS.;1", &entries, &wrong));  // a file
  EXPECT_EQ(wrong, "");
  EXPECT_FALSE(iso_list_directory(dir_.file("missing.iso"), "/", &entries));
  std::ofstream(dir_.file("plain.img"), std::ios::binary) << std::string(40 * 2048, '\0');
  EXPECT_FALSE(iso_list_directory(dir_.file("plain.img"), "/", &entries));
}

TEST_F(IsoTest, AHugeDirectoryIsRefusedUnread) {
  // The root directory record of the primary volume descriptor with a data
  // length of 2 GiB: past the end of the volume, and larger than a book
  // disc's directories where the volume claims 4 G sectors.
  const std::vector<unsigned char> good = image_bytes();
  const uint32_t volume = le32(good.data() + kPvd + 80);
  const uint32_t root = le32(good.data() + kPvd + 156 + 2);
  for (uint32_t claimed : {volume, 0xFFFFFFF0u}) {
    iso_reset();
    std::vector<unsigned char> bytes = good;
    put_word(bytes.data() + kPvd + 156 + 10, 0x80000000u);
    put_word(bytes.data() + kPvd + 80, claimed);
    write_image(bytes);
    std::vector<IsoEntry> entries;
    std::string wrong;
    EXPECT_FALSE(iso_list_directory(broken_, "/", &entries, &wrong));
    if (claimed == volume)
      EXPECT_EQ(wrong,
                "ISO 9660 directory / is damaged: the root directory's record (\".\") gives "
                "sectors " +
                    std::to_string(root) + " to " + std::to_string(root + (1 << 20) - 1) +
                    ", past the end of the volume's " + std::to_string(volume) + " sectors");
    else
      EXPECT_EQ(wrong,
                "ISO 9660 directory / is damaged: is 2147483648 bytes, larger than a book disc's "
                "directories (at most 1048576)");
  }
}

// Damaged records of the /SUB directory, written into its sector after its
// own records: each is refused with what is wrong, both when /SUB is listed
// and when a directory below it is, and the root stays readable.
TEST_F(IsoTest, DamagedRecordsAreRefusedWithWhatIsWrong) {
  const std::vector<unsigned char> good = image_bytes();
  const uint32_t root = le32(good.data() + kPvd + 156 + 2);
  const uint32_t sub = extent_of(good, root, "SUB");
  const uint32_t volume = le32(good.data() + kPvd + 80);
  ASSERT_NE(sub, 0u);
  const size_t e = records_end(good, sub);
  const std::string at = "the record at byte ";
  const std::string of = " of sector " + std::to_string(sub);
  const std::string n = std::to_string(e);
  const std::string v = std::to_string(volume);
  struct Case {
    const char* what;
    std::function<void(unsigned char* sector)> damage;
    std::string wrong;  // after "ISO 9660 directory /SUB is damaged: "; "" when none
  };
  const Case cases[] = {
      {"all FFh", [](unsigned char* s) { std::memset(s, 0xFF, 2048); },
       at + "0" + of + " is 255 bytes long, too short for its 255-byte name"},
      {"a header cut off by the sector's end",
       [e](unsigned char* s) {
         fill(s, e, 2030);
         s[2030] = 40;
       },
       at + "2030" + of + " is cut off by the end of its sector"},
      {"a record running past the sector's end",
       [e](unsigned char* s) {
         fill(s, e, 2000);
         put_record(s + 2000, 60, "X", 0, 0, 0);
       },
       at + "2000" + of + " is 60 bytes long and runs past the end of its sector"},
      {"a name longer than its record",
       [e](unsigned char* s) {
         put_record(s + e, 34, "A", 0, 0, 0);
         s[e + 32] = 10;
       },
       at + n + of + " is 34 bytes long, too short for its 10-byte name"},
      {"no name",
       [e](unsigned char* s) {
         put_record(s + e, 34, "A", 0, 0, 0);
         s[e + 32] = 0;
       },
       at + n + of + " has no name"},
      {"a file past the end of the volume",
       [e, volume](unsigned char* s) { put_record(s + e, 40, "BIG.;1", volume - 1, 4096, 0); },
       at + n + of + " (\"BIG.;1\") gives sectors " + std::to_string(volume - 1) + " to " + v +
           ", past the end of the volume's " + v + " sectors"},
      {"a directory starting past the end of the volume",
       [e, volume](unsigned char* s) { put_record(s + e, 36, "DIR", volume, 2048, 2); },
       at + n + of + " (\"DIR\") gives sectors " + v + " to " + v +
           ", past the end of the volume's " + v + " sectors"},
      {"a file ending at the volume's last sector",
       [e, volume](unsigned char* s) { put_record(s + e, 40, "END.;1", volume - 1, 2048, 0); }, ""},
      {"an empty file with no place",
       [e](unsigned char* s) { put_record(s + e, 40, "NONE.;1", 0xFFFFFFFF, 0, 0); }, ""},
      {"records up to the sector's last byte", [e](unsigned char* s) { fill(s, e, 2048); }, ""},
  };
  for (const Case& c : cases) {
    iso_reset();
    std::vector<unsigned char> bytes = good;
    c.damage(bytes.data() + size_t{sub} * 2048);
    write_image(bytes);
    std::vector<IsoEntry> entries;
    std::string wrong = "unchanged";
    ASSERT_TRUE(iso_list_directory(broken_, "/", &entries, &wrong)) << c.what;
    EXPECT_EQ(wrong, "") << c.what;
    for (const char* dir : {"/SUB", "/SUB/DATA"}) {
      const bool listed = iso_list_directory(broken_, dir, &entries, &wrong);
      EXPECT_EQ(listed, c.wrong.empty()) << c.what << " " << dir;
      EXPECT_EQ(wrong, c.wrong.empty() ? "" : "ISO 9660 directory /SUB is damaged: " + c.wrong)
          << c.what << " " << dir;
    }
  }
}

TEST_F(IsoTest, ADamagedRootRecordIsSaid) {
  std::vector<unsigned char> bytes = image_bytes();
  bytes[kPvd + 156 + 32] = 200;
  write_image(bytes);
  std::vector<IsoEntry> entries;
  std::string wrong;
  EXPECT_FALSE(iso_list_directory(broken_, "/", &entries, &wrong));
  EXPECT_EQ(wrong,
            "ISO 9660 directory / is damaged: the root directory's record is 34 bytes long, too "
            "short for its 200-byte name");
}

TEST_F(IsoTest, AFileOfSeveralExtentsIsListedOnceAsItsFirst) {
  std::vector<unsigned char> bytes = image_bytes();
  const uint32_t root = le32(bytes.data() + kPvd + 156 + 2);
  const uint32_t sub = extent_of(bytes, root, "SUB");
  unsigned char* s = bytes.data() + size_t{sub} * 2048;
  put_record(s + 68, 40, "PART.;1", 20, 2048, 0x80);
  put_record(s + 108, 40, "PART.;1", 21, 100, 0);
  put_record(s + 148, 40, "NEXT.;1", 22, 10, 0);
  write_image(bytes);
  std::vector<IsoEntry> entries;
  ASSERT_TRUE(iso_list_directory(broken_, "/SUB", &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "PART.;1");
  EXPECT_EQ(entries[0].first_sector, 20u);
  EXPECT_EQ(entries[0].size, 2048u);
  EXPECT_EQ(entries[1].name, "NEXT.;1");
}

// Rock Ridge names, where genisoimage writes them (-R), are the names listed.
TEST_F(IsoTest, RockRidgeNames) {
  const std::string image = dir_.file("rock.iso");
  const std::string command =
      "genisoimage -quiet -R -o '" + image + "' '" + dir_.file("tree") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<IsoEntry> root;
  ASSERT_TRUE(iso_list_directory(image, "/", &root));
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].name, "catalogs");
  EXPECT_EQ(root[1].name, "sub");
  std::vector<IsoEntry> data;
  ASSERT_TRUE(iso_list_directory(image, "/sub/data", &data));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].name, "honmon");
  EXPECT_EQ(data[0].size, 5000u);
}

}  // namespace
}  // namespace platform
