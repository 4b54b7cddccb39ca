/*
 * Checks the drive table and sector reads through the public mscdex calls. A test installs a table
 * with mscdex_reset, and the next call builds it, so messages and open errors appear on use and
 * not at the reset. The table is shared by the whole process, which is why the fixture resets it
 * after each test. Disc images are files in the test's own directory, except where read failures
 * are injected through an in-memory image.
 */
#include "platform/cdrom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

class CdromTest : public testing::Test {
 protected:
  // Runs before dir_ is destroyed, so no image in it is still open by then, and the next test does
  // not inherit this table.
  void TearDown() override { mscdex_reset(nullptr); }
  // An image of n sectors, sector s filled with the byte s + 1.
  std::string image(const std::string& name, int sectors, int extra_bytes = 0) {
    std::string path = dir_.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int s = 0; s < sectors; ++s)
      for (int i = 0; i < 2048; ++i) std::fputc(s + 1, f);
    // A tail that is not a multiple of 2048 leaves a partial last sector: 1 sector and 100 extra
    // bytes make 2148 bytes.
    for (int i = 0; i < extra_bytes; ++i) std::fputc(0xEE, f);
    std::fclose(f);
    return path;
  }
  testing_support::TestDir dir_;
};

// Malformed entries are named once, when the table is built, and the valid
// ones still make the table; empty entries are skipped without a word.
TEST_F(CdromTest, DriveTableFromDicdrives) {
  struct Case {
    const char* dicdrives;
    int count;
    // -1 means that first_drive must be left untouched, as happens when the table is empty.
    int first;
    // An empty path expects the drive to be absent from the table.
    std::vector<std::pair<int, std::string>> paths;
    std::vector<std::string> named;  // the entries said not to be LETTER=PATH
  };
  const Case cases[] = {
      {"E=/dev/sr0;F=/srv/book.img", 2, 4, {{4, "/dev/sr0"}, {5, "/srv/book.img"}}, {}},
      {"f=/b;e:=/a", 2, 4, {{4, "/a"}, {5, "/b"}}, {}},
      {"Z=/z;A=/a", 2, 0, {{0, "/a"}, {25, "/z"}}, {}},
      {"E=/one;E=/two", 1, 4, {{4, "/two"}}, {}},
      {"1=/x;EE=/x;=/x;E;E=;;G=/g;é=/x",
       1,
       6,
       {{6, "/g"}, {4, ""}},
       {"1=/x", "EE=/x", "=/x", "E", "E=", "〓=/x"}},  // é has no Shift-JIS form
      {"", 0, -1, {{3, ""}}, {}},
      {"E=/x;", 1, 4, {{4, "/x"}}, {}},
      {";E=/x;;F=/y", 2, 4, {{4, "/x"}, {5, "/y"}}, {}},
      {"=", 0, -1, {}, {"="}},
      {"D=/path;with=equals", 1, 3, {{3, "/path"}}, {"with=equals"}},
      {"D=/a b/c=d", 1, 3, {{3, "/a b/c=d"}}, {}},
      {"E=/x; F=/y", 1, 4, {{4, "/x"}}, {" F=/y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dicdrives);
    CapturedOutput captured;
    begin_capture(&captured);
    mscdex_reset(c.dicdrives);
    int first = -1;
    EXPECT_EQ(mscdex_drive_list(&first), c.count);
    EXPECT_EQ(first, c.first);
    for (const auto& [drive, path] : c.paths) EXPECT_EQ(mscdex_drive_path(drive), path) << drive;
    // A second use must not repeat the messages; if it did, the comparison of captured.err below
    // would fail.
    EXPECT_EQ(mscdex_drive_list(&first), c.count);
    end_capture();
    std::string said;
    for (const std::string& entry : c.named)
      said += "dic: DICDRIVES: \"" + entry + "\" is not of the form LETTER=PATH\n";
    // The captured text is Shift-JIS, so the é entry was written with 81ACh and decodes to 〓.
    EXPECT_EQ(sjis_to_utf8(captured.err), said);
  }
  // Nothing but separators names no drive at all: that is said.
  CapturedOutput captured;
  begin_capture(&captured);
  for (const char* text : {";", ";;"}) {
    mscdex_reset(text);
    // This call builds the table; without it the next reset would replace the text before it was
    // ever parsed.
    EXPECT_EQ(mscdex_drive_list(nullptr), 0);
  }
  end_capture();
  EXPECT_EQ(captured.err,
            "dic: DICDRIVES: \";\" holds no entry of the form LETTER=PATH\n"
            "dic: DICDRIVES: \";;\" holds no entry of the form LETTER=PATH\n");
  EXPECT_EQ(mscdex_drive_path(-1), "");
  EXPECT_EQ(mscdex_drive_path(26), "");
}

TEST_F(CdromTest, DevicesFromTheKernelList) {
  struct Case {
    const char* info;
    std::vector<std::string> devices;
  };
  // The order is by number, so sr2 precedes sr10 although plain text order would reverse them. A
  // rejected name such as ../x does not spoil the others on its line.
  const Case cases[] = {
      {"CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\ndrive "
       "speed:\t\t24\t24\n",
       {"/dev/sr0", "/dev/sr1"}},
      {"drive name:\tsr10 sr2\n", {"/dev/sr2", "/dev/sr10"}},
      {"drive speed:\t1\n", {}},
      {"", {}},
      {"drive name:\t../x\tsr0\n", {"/dev/sr0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cdrom_devices_from_info(c.info), c.devices) << c.info;
}

TEST_F(CdromTest, ReadsSectors) {
  std::string path = image("disc.img", 4);
  std::string table = "E=" + path;
  mscdex_reset(table.c_str());
  std::vector<unsigned char> buffer(3 * 2048);
  ASSERT_EQ(mscdex_read_sectors(4, 1, 3, buffer.data()), 0);
  // The read starts at sector 1, which is filled with 2, so buffer sector s holds s + 2.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(buffer[s * 2048 + 100], s + 2);
  EXPECT_EQ(mscdex_read_sectors(4, 3, 0, buffer.data()), 0);
  // Sector 3 exists but sector 4 does not; a partly satisfied request fails as a whole.
  EXPECT_EQ(mscdex_read_sectors(4, 3, 2, buffer.data()), kMscdexReadFault) << "runs past the end";
  // In 32 bits this sector plus the count wraps to 0, so a bounds check summed in that width would
  // let it through.
  EXPECT_EQ(mscdex_read_sectors(4, 0xFFFFFFFFu, 1, buffer.data()), kMscdexReadFault);
  EXPECT_EQ(mscdex_read_sectors(5, 0, 1, buffer.data()), kMscdexInvalidDrive);
  EXPECT_EQ(mscdex_read_sectors(-1, 0, 1, buffer.data()), kMscdexInvalidDrive);
  EXPECT_EQ(mscdex_read_sectors(40, 0, 1, buffer.data()), kMscdexInvalidDrive);
}

TEST_F(CdromTest, ShortLastSectorFails) {
  std::string path = image("short.img", 1, 100);
  std::string table = "D=" + path;
  mscdex_reset(table.c_str());
  unsigned char buffer[2048];
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0);
  // Only 100 of the 2048 bytes exist here.
  EXPECT_NE(mscdex_read_sectors(3, 1, 1, buffer), 0);
}

TEST_F(CdromTest, MissingDeviceIsNotReadyUntilItAppears) {
  std::string path = dir_.file("later.img");
  std::string table = "D=" + path;
  mscdex_reset(table.c_str());
  unsigned char buffer[2048];
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), kMscdexNotReady);
  // The file appears without a reset, so the earlier failed open must not be remembered as final.
  image("later.img", 1);
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0);
}

TEST_F(CdromTest, DeviceStaysOpen) {
  std::string path = image("open.img", 2);
  std::string table = "D=" + path;
  mscdex_reset(table.c_str());
  unsigned char buffer[2048];
  ASSERT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0);
  // On Linux an open file stays readable after its name is removed, so the next read succeeds only
  // through the descriptor kept from the first.
  std::filesystem::remove(path);
  EXPECT_EQ(mscdex_read_sectors(3, 1, 1, buffer), 0);
  EXPECT_EQ(buffer[0], 2);
  mscdex_reset(table.c_str());
  EXPECT_NE(mscdex_read_sectors(3, 1, 1, buffer), 0) << "reset closes the device";
}

// Failures are injected through the in-memory image behind a drive: each
// absolute read of the drive is one read of the image.
TEST_F(CdromTest, InjectedFailures) {
  add_memory_image("mem:f.img", std::vector<unsigned char>(2 * 2048, 1));
  mscdex_reset("D=mem:f.img");
  unsigned char buffer[2 * 2048];
  MemoryImageFaults faults;
  // Counts calls, not sectors: each two-sector request below is one read.
  faults.fail_read = 2;
  ASSERT_TRUE(set_memory_image_faults("mem:f.img", faults));
  EXPECT_EQ(mscdex_read_sectors(3, 0, 2, buffer), 0);
  EXPECT_EQ(mscdex_read_sectors(3, 0, 2, buffer), kMscdexReadFault);
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0) << "only the n-th fails";
  faults = MemoryImageFaults();
  faults.fail_next_reads = 2;
  ASSERT_TRUE(set_memory_image_faults("mem:f.img", faults));
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), kMscdexReadFault);
  EXPECT_EQ(mscdex_read_sectors(3, 1, 1, buffer), kMscdexReadFault);
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0);
  // Three calls before the faults were replaced and three after; failed reads count too, and
  // setting faults does not restart the count.
  EXPECT_EQ(memory_image_reads("mem:f.img"), 6);
  faults = MemoryImageFaults();
  faults.fail_read = 1;
  ASSERT_TRUE(set_memory_image_faults("mem:f.img", faults));
  // Default faults cancel the one just set before any read could meet it.
  ASSERT_TRUE(set_memory_image_faults("mem:f.img", MemoryImageFaults()));
  EXPECT_EQ(mscdex_read_sectors(3, 0, 1, buffer), 0);
}

TEST_F(CdromTest, EnvironmentIsReadAfterReset) {
  setenv("DICDRIVES", "H=/from/env", 1);
  mscdex_reset(nullptr);
  int first = -1;
  EXPECT_EQ(mscdex_drive_list(&first), 1);
  EXPECT_EQ(first, 7);
  // Otherwise the variable would carry over into later tests, since the reset in TearDown goes
  // back to the environment.
  unsetenv("DICDRIVES");
}

}  // namespace
}  // namespace platform
