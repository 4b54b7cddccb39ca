#include "platform/sector_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/files.h"
#include "platform/cdrom.h"
#include "testing/memory_image.h"
#include "tests/test_dir.h"

namespace platform {
namespace {

using Bytes = std::vector<unsigned char>;

// Sector k of these images holds the byte k + 1 throughout.
Bytes numbered_sectors(int count) {
  // Starting at 1 keeps sector 0 distinct from zeroed memory. The value is a byte, so it is unique
  // for up to 255 sectors.
  Bytes b;
  for (int k = 0; k < count; ++k)
    b.insert(b.end(), kSourceSectorBytes, static_cast<unsigned char>(k + 1));
  return b;
}

// Clears the images before and after each test and resets the drive table afterwards, as a drive
// may name an image that is gone.
class SectorSourceTest : public testing::Test {
 protected:
  void SetUp() override { remove_memory_images(); }
  void TearDown() override {
    remove_memory_images();
    mscdex_reset(nullptr);
  }
  testing_support::TestDir dir_;
};

// The same reads give the same answers from a file and from memory.
TEST_F(SectorSourceTest, FileAndMemoryImagesReadAlike) {
  Bytes image = numbered_sectors(3);
  // Leaves 6144 - 100 = 6044 bytes, so sector 2 holds 1948 of its 2048.
  image.resize(image.size() - 100);  // the last sector cut short
  std::string path = dir_.file("three.img");
  ASSERT_TRUE(authoring::write_file(path, image));
  add_memory_image("mem:three", image);
  for (const char* name : {path.c_str(), "mem:three"}) {
    SCOPED_TRACE(name);
    auto source = open_image_source(name);
    ASSERT_NE(source, nullptr);
    unsigned char buffer[2 * kSourceSectorBytes];
    // Takes the last byte of sector 0 and the first of sector 1.
    EXPECT_EQ(source->read_at(2047, buffer, 2), 2);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_TRUE(source->read_sectors(1, 1, buffer));
    EXPECT_EQ(buffer[2047], 2);
    EXPECT_FALSE(source->read_sectors(1, 2, buffer)) << "the last sector is short";
    // Starts at 5944, 100 bytes before the end, so 100 of the 500 arrive.
    EXPECT_EQ(source->read_at(3 * kSourceSectorBytes - 200, buffer, 500), 100);
    EXPECT_EQ(source->read_at(1u << 30, buffer, 10), 0);
    // This offset does not fit a signed 64-bit file offset. It must count as past the end, giving
    // 0 and not -1.
    EXPECT_EQ(source->read_at(UINT64_MAX - 5, buffer, 10), 0);
    EXPECT_TRUE(source->read_sectors(0, 0, buffer));
  }
  EXPECT_EQ(open_image_source(dir_.file("missing").c_str()), nullptr);
  EXPECT_EQ(open_image_source("mem:missing"), nullptr);
}

TEST_F(SectorSourceTest, BytesAfterAHoleOfZeros) {
  add_memory_image("mem:hole", Bytes{1, 2, 3}, 5000);
  auto source = open_image_source("mem:hole");
  Bytes buffer(10, 0xEE);
  // The image ends at 5003, so 8 of the 10 bytes exist: 5 from the hole and the 3 given. The two
  // 0xEE left over show that nothing is written past the count returned.
  EXPECT_EQ(source->read_at(4995, buffer.data(), 10), 8);
  EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0, 0, 1, 2, 3, 0xEE, 0xEE}));
  EXPECT_EQ(source->read_at(5001, buffer.data(), 10), 2);
  EXPECT_EQ(buffer[0], 2);
  Bytes sector(2048, 0xEE);
  // Sector 0 lies wholly inside the hole, so no given byte is touched.
  EXPECT_TRUE(source->read_sectors(0, 1, sector.data()));
  EXPECT_EQ(sector, Bytes(2048, 0));
  EXPECT_EQ(source->read_at(5003, buffer.data(), 10), 0);
}

TEST_F(SectorSourceTest, MemoryFaults) {
  add_memory_image("mem:book", numbered_sectors(8));
  auto source = open_image_source("mem:book");
  ASSERT_NE(source, nullptr);
  unsigned char buffer[kSourceSectorBytes];
  MemoryImageFaults faults;
  faults.failing_sectors = {5};
  ASSERT_TRUE(set_memory_image_faults("mem:book", faults));
  EXPECT_TRUE(source->read_sectors(4, 1, buffer));
  EXPECT_EQ(source->read_at(5 * kSourceSectorBytes - 1, buffer, 2), 1) << "stops before sector 5";
  EXPECT_EQ(source->read_at(5 * kSourceSectorBytes + 1, buffer, 2), -1) << "starts in sector 5";
  EXPECT_FALSE(source->read_sectors(5, 1, buffer));
  // The read stops after sector 4 with 2048 of 4096 bytes, which is not all that was asked for.
  EXPECT_FALSE(source->read_sectors(4, 2, buffer));
  EXPECT_TRUE(source->read_sectors(6, 1, buffer));

  faults = MemoryImageFaults();
  // The end falls at byte 6154: sector 2 is whole, and sector 3 has 10 bytes left.
  faults.end = 3 * kSourceSectorBytes + 10;
  ASSERT_TRUE(set_memory_image_faults("mem:book", faults));
  EXPECT_TRUE(source->read_sectors(2, 1, buffer));
  EXPECT_FALSE(source->read_sectors(3, 1, buffer));
  EXPECT_EQ(source->read_at(3 * kSourceSectorBytes, buffer, 100), 10);

  faults = MemoryImageFaults();
  faults.fail_read = 2;
  ASSERT_TRUE(set_memory_image_faults("mem:book", faults));
  // The reads above have been counted already, since setting faults does not restart the count;
  // only the difference is compared.
  long before = memory_image_reads("mem:book");
  EXPECT_TRUE(source->read_sectors(0, 1, buffer));
  EXPECT_FALSE(source->read_sectors(0, 1, buffer));
  EXPECT_TRUE(source->read_sectors(0, 1, buffer)) << "once";
  EXPECT_EQ(memory_image_reads("mem:book"), before + 3);
  faults = MemoryImageFaults();
  faults.fail_next_reads = 2;
  faults.fail_read = 1;
  ASSERT_TRUE(set_memory_image_faults("mem:book", faults));
  // The first two failures use up fail_next_reads, the third is fail_read reaching 0, and the
  // fourth read goes through.
  EXPECT_FALSE(source->read_sectors(0, 1, buffer));
  EXPECT_FALSE(source->read_sectors(0, 1, buffer));
  EXPECT_FALSE(source->read_sectors(0, 1, buffer)) << "then fail_read counts";
  EXPECT_TRUE(source->read_sectors(0, 1, buffer));
  EXPECT_EQ(memory_image_reads("mem:other"), -1);
  EXPECT_FALSE(set_memory_image_faults("mem:other", faults));

  // Adding the name again replaces the bytes of the open source and its faults.
  add_memory_image("mem:book", Bytes(kSourceSectorBytes, 0x77));
  // The source was opened on the old bytes and is not opened again.
  EXPECT_TRUE(source->read_sectors(0, 1, buffer));
  EXPECT_EQ(buffer[0], 0x77);
  // Removed images stay readable through sources opened before.
  remove_memory_images();
  // The source shares ownership of the image, so its bytes live on although the name no longer
  // opens.
  EXPECT_TRUE(source->read_sectors(0, 1, buffer));
  EXPECT_EQ(open_image_source("mem:book"), nullptr);
}

// A drive of the drive table may name a file or an in-memory image.
TEST_F(SectorSourceTest, CdromDrivesReadFilesAndMemoryImages) {
  std::string path = dir_.file("disc.img");
  ASSERT_TRUE(authoring::write_file(path, numbered_sectors(4)));
  add_memory_image("mem:disc", numbered_sectors(2));
  // Drives count from 0 = A:, so D is 3 and E is 4 in the calls below.
  mscdex_reset(("D=" + path + ";E=mem:disc").c_str());
  unsigned char buffer[kSourceSectorBytes];
  auto d = open_cdrom_source(3);
  EXPECT_TRUE(d->read_sectors(3, 1, buffer));
  EXPECT_EQ(buffer[0], 4);
  // Starts at byte 4095, so the two bytes come from sectors 1 and 2, which hold 2 and 3.
  EXPECT_EQ(d->read_at(2 * kSourceSectorBytes - 1, buffer, 2), 2) << "across two sectors";
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1], 3);
  EXPECT_FALSE(d->read_sectors(4, 1, buffer));
  Bytes four(4 * kSourceSectorBytes);
  ASSERT_TRUE(d->read_sectors(0, 4, four.data()));
  EXPECT_EQ(four, numbered_sectors(4));
  // Asks for sectors 2 to 5 of a disc with 4. An aligned request is one drive read, so there is no
  // partial count.
  EXPECT_FALSE(d->read_sectors(2, 4, four.data())) << "past the end of the disc";
  auto e = open_cdrom_source(4);
  // Whole sectors reach the drive as one read: one injected failure fails it.
  Bytes two(2 * kSourceSectorBytes);
  MemoryImageFaults once;
  once.fail_read = 1;
  set_memory_image_faults("mem:disc", once);
  const long reads = memory_image_reads("mem:disc");
  EXPECT_FALSE(e->read_sectors(0, 2, two.data()));
  EXPECT_TRUE(e->read_sectors(0, 2, two.data()));
  EXPECT_EQ(two, numbered_sectors(2));
  // Two requests of two sectors each add 2 to the count; reading sector by sector would add more.
  EXPECT_EQ(memory_image_reads("mem:disc"), reads + 2);
  EXPECT_TRUE(e->read_sectors(1, 1, buffer));
  EXPECT_EQ(buffer[100], 2);
  MemoryImageFaults faults;
  faults.failing_sectors = {1};
  set_memory_image_faults("mem:disc", faults);
  EXPECT_FALSE(e->read_sectors(1, 1, buffer));
  // The source turns every drive error into -1, so the drive is asked directly for the reason.
  EXPECT_EQ(mscdex_read_sectors(4, 1, 1, buffer), kMscdexReadFault);
  // Opening succeeds for any drive number; the first read is what fails.
  EXPECT_FALSE(open_cdrom_source(5)->read_sectors(0, 1, buffer)) << "no drive F:";
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A file window reads its base from the offset on and ends at its size, on
// an image and on a drive alike; a window on nothing does not open. Windows
// are those of their reader: a name opens as a window only through the set
// it was made in.
TEST(FileWindow, ReadsTheFileWithinItsBase) {
  std::vector<unsigned char> bytes(4 * 2048);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  add_memory_image("mem:disc", bytes);
  mscdex_reset("E=mem:disc");
  FileWindows windows;
  add_file_window(windows, "disc:/A", "mem:disc", -1, 2048 + 10, 3000);
  add_file_window(windows, "E:/A", "", 4, 2048 + 10, 3000);
  add_file_window(windows, "none:/A", "mem:none", -1, 0, 10);
  for (const char* name : {"disc:/A", "E:/A"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SectorSource> source = open_image_source(name, &windows);
    ASSERT_NE(source, nullptr);
    unsigned char got[4000] = {};
    EXPECT_EQ(source->read_at(0, got, sizeof got), 3000);
    EXPECT_EQ(std::memcmp(got, bytes.data() + 2048 + 10, 3000), 0);
    EXPECT_EQ(source->read_at(2990, got, 100), 10);
    EXPECT_EQ(got[0], bytes[2048 + 10 + 2990]);
    EXPECT_EQ(source->read_at(3000, got, 100), 0);
    EXPECT_EQ(open_image_source(name), nullptr) << "no windows given";
    const FileWindows others;
    EXPECT_EQ(open_image_source(name, &others), nullptr) << "another reader's windows";
  }
  int error = -1;
  EXPECT_EQ(open_image_source("none:/A", &windows, &error), nullptr);
  EXPECT_EQ(error, ENOENT) << "the base's error";
  remove_memory_images();
  EXPECT_EQ(open_image_source("disc:/A", &windows), nullptr);
  mscdex_reset(nullptr);
}

// The reason an image did not open goes to its caller alone; an open that
// succeeds says none.
TEST_F(SectorSourceTest, TheOpenErrorIsTheCallers) {
  int missing = -1;
  EXPECT_EQ(open_image_source(dir_.file("missing.img").c_str(), nullptr, &missing), nullptr);
  EXPECT_EQ(missing, ENOENT);
  int opened = -1;
  const std::string path = dir_.file("one.img");
  ASSERT_TRUE(authoring::write_file(path, numbered_sectors(1)));
  EXPECT_NE(open_image_source(path.c_str(), nullptr, &opened), nullptr);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(missing, ENOENT) << "unchanged by another open";
}

// A regular file is read in place; its views and its reads give the same
// bytes, and nothing is given in place past its end, for a window past the
// window's end, for a file that is not regular, or with mapping turned off.
TEST_F(SectorSourceTest, RegularFilesAreReadInPlace) {
  Bytes image = numbered_sectors(3);
  image.resize(image.size() - 100);
  const std::string path = dir_.file("three.img");
  ASSERT_TRUE(authoring::write_file(path, image));
  auto source = open_image_source(path.c_str());
  ASSERT_NE(source, nullptr);
  const unsigned char* all = source->view_at(0, image.size());
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(std::memcmp(all, image.data(), image.size()), 0);
  EXPECT_TRUE(source->maps(all + image.size() - 1));
  EXPECT_FALSE(source->maps(image.data()));
  EXPECT_EQ(source->view_at(2 * kSourceSectorBytes, kSourceSectorBytes), nullptr)
      << "the last sector is short";
  EXPECT_EQ(source->view_at(image.size(), 0), all + image.size());
  EXPECT_EQ(source->view_at(image.size() + 1, 0), nullptr);
  EXPECT_EQ(source->view_at(UINT64_MAX - 5, 10), nullptr);
  EXPECT_EQ(source->view_at(10, SIZE_MAX), nullptr);

  FileWindows windows;
  add_file_window(windows, "three:/A", path, -1, 2048 + 10, 3000);
  auto window = open_image_source("three:/A", &windows);
  ASSERT_NE(window, nullptr);
  const unsigned char* inside = window->view_at(2990, 10);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(std::memcmp(inside, image.data() + 2048 + 10 + 2990, 10), 0);
  EXPECT_EQ(window->view_at(2990, 11), nullptr);
  EXPECT_EQ(window->view_at(UINT64_MAX, 1), nullptr);

  auto device = open_image_source("/dev/zero");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->view_at(0, 1), nullptr);
  unsigned char byte = 1;
  EXPECT_EQ(device->read_at(0, &byte, 1), 1);
  EXPECT_EQ(byte, 0);

  set_file_mapping(false);
  auto unmapped = open_image_source(path.c_str());
  set_file_mapping(true);
  ASSERT_NE(unmapped, nullptr);
  EXPECT_EQ(unmapped->view_at(0, 1), nullptr);
}

// Shared, the readers of one file read one mapping; a file replaced on disk
// is mapped anew while the readers of the old one go on reading it.
TEST_F(SectorSourceTest, SharedMappingsFollowTheFile) {
  const std::string path = dir_.file("shared.img");
  const Bytes first = numbered_sectors(2);
  ASSERT_TRUE(authoring::write_file(path, first));
  share_file_mappings(true);
  auto a = open_image_source(path.c_str());
  auto b = open_image_source(path.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const unsigned char* in_a = a->view_at(0, first.size());
  ASSERT_NE(in_a, nullptr);
  EXPECT_EQ(b->view_at(0, first.size()), in_a);
  EXPECT_TRUE(b->maps(in_a));

  const Bytes second = numbered_sectors(3);
  const std::string next = dir_.file("shared.new");
  ASSERT_TRUE(authoring::write_file(next, second));
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
  auto c = open_image_source(path.c_str());
  ASSERT_NE(c, nullptr);
  const unsigned char* in_c = c->view_at(0, second.size());
  ASSERT_NE(in_c, nullptr);
  EXPECT_NE(in_c, in_a);
  EXPECT_EQ(std::memcmp(in_c, second.data(), second.size()), 0);
  EXPECT_EQ(std::memcmp(a->view_at(0, first.size()), first.data(), first.size()), 0);
  EXPECT_EQ(a->view_at(0, second.size()), nullptr) << "the old file is shorter";

  // Released while unused, a mapping is made again; never while read.
  a.reset();
  b.reset();
  release_unused_file_mappings();
  EXPECT_EQ(std::memcmp(c->view_at(0, second.size()), second.data(), second.size()), 0);
  auto d = open_image_source(path.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->view_at(0, second.size()), in_c);

  // Off, each source maps the file for itself.
  share_file_mappings(false);
  auto own = open_image_source(path.c_str());
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->view_at(0, second.size()), in_c);
}

// A mapped file cut short under its reader: bytes of a view past the new end
// read as zeros instead of ending the process, and from then on the source
// gives no view and reads what the file still holds.
TEST_F(SectorSourceTest, AMappedFileThatShrinksReadsSafely) {
  const Bytes image = numbered_sectors(8);
  const std::string path = dir_.file("eight.img");
  ASSERT_TRUE(authoring::write_file(path, image));
  auto source = open_image_source(path.c_str());
  ASSERT_NE(source, nullptr);
  const unsigned char* late = source->view_at(6 * kSourceSectorBytes, kSourceSectorBytes);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late[0], 7);
  ASSERT_EQ(::truncate(path.c_str(), kSourceSectorBytes), 0);
  int sum = 0;
  for (size_t i = 0; i < kSourceSectorBytes; ++i) sum += late[i];
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(source->view_at(0, kSourceSectorBytes), nullptr);
  unsigned char buffer[2 * kSourceSectorBytes] = {};
  EXPECT_EQ(source->read_at(0, buffer, sizeof buffer), static_cast<long>(kSourceSectorBytes));
  EXPECT_EQ(buffer[kSourceSectorBytes - 1], 1);
  EXPECT_FALSE(source->read_sectors(6, 1, buffer));

  // Other mappings keep their views.
  const std::string other = dir_.file("other.img");
  ASSERT_TRUE(authoring::write_file(other, image));
  auto sound = open_image_source(other.c_str());
  ASSERT_NE(sound, nullptr);
  const unsigned char* view = sound->view_at(7 * kSourceSectorBytes, kSourceSectorBytes);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[kSourceSectorBytes - 1], 8);
}

}  // namespace
}  // namespace platform
