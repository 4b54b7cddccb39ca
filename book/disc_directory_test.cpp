/*
 * Builds small discs and images in memory and reads them back through the directory, block and
 * byte stream functions. The fixture captures console output and sets up the sector cache before a
 * test; the test then opens a disc or an image, selects a file and compares what arrives in
 * block_buffer with the bytes put in. All of them work on the one book of session(), so a source
 * must be opened before blocks are read. Refused requests are checked for two things: that the
 * current file stays as it was, and that the drive is not touched.
 */
#include "book/disc_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/disc.h"
#include "book/sector_cache.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"

namespace dic {
namespace {

using Bytes = std::vector<uint8_t>;

// File data whose every byte tells its block and offset apart.
Bytes file_data(size_t bytes, uint8_t seed) {
  // 2048 is a multiple of 256, so the term with 31 is the same at the start of any block. The 7
  // added per block tells blocks apart: with seed 2 their first bytes are 2, 9 and 16.
  Bytes b(bytes);
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + i / 2048 * 7);
  return b;
}

// Holds the disc contents that most tests start from. open_disc must come before reads_nothing,
// which plants its fault on the image that open_disc named.
class DiscDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::begin_capture(&captured_);
    sector_cache_init(session().book);
    // The sizes cover the block rounding: 100 bytes take one block, 3 * 2048 exactly three, an
    // empty file still one, and 2048 + 1 two. The 47-letter name fills the name field, leaving no
    // room for an ending space.
    files_ = {{"CATALOG1", file_data(100, 1)},
              {"HONMON", file_data(3 * 2048, 2)},
              {std::string(47, 'W'), {}},
              {"Z9", file_data(2048 + 1, 3)}};
  }
  void TearDown() override {
    platform::end_capture();
    // The images are registered with the platform and not owned by the fixture, so they are
    // removed here.
    platform::remove_memory_images();
  }
  // Puts the disc (in memory) in drive D: (device "3") and opens it.
  void open_disc(const Bytes& disc) {
    disc_path_ = "mem:disc.img";
    platform::add_memory_image(disc_path_, disc);
    // The table gives drive D: the image as its disc; the path is the same key under which the
    // image was added.
    std::string table = "D=" + disc_path_;
    platform::mscdex_reset(table.c_str());
    ASSERT_EQ(open_source(session().book, true, "3"), 0);
  }
  // True when the call made no read that reached the drive: the read it
  // would have made is set to fail, and the failure must still be pending.
  template <typename F>
  bool reads_nothing(F call) {
    platform::MemoryImageFaults faults;
    faults.fail_read = 1;
    platform::set_memory_image_faults(disc_path_, faults);
    call();
    unsigned char b[2048];
    // This read goes straight to the drive, past the sector cache. If call() had read, it would
    // have used up the planted failure and this read would succeed. The faults are then cleared
    // for the rest of the test.
    bool pending = platform::mscdex_read_sectors(3, 0, 1, b) != 0;
    platform::set_memory_image_faults(disc_path_, platform::MemoryImageFaults());
    return pending;
  }

  std::string disc_path_;
  std::vector<authoring::DiscFile> files_;
  platform::CapturedOutput captured_;
};

TEST_F(DiscDirectoryTest, SelectsEveryFileAndReadsItsBlocks) {
  open_disc(authoring::make_disc(files_));
  EXPECT_EQ(session().book.disc_directory.first_header_sector, 114u);
  EXPECT_EQ(session().book.disc_directory.last_header_sector, 117u);
  // Comes from 117 - 114 + 1. It must hold before the loop, which uses the count to index files_.
  ASSERT_EQ(session().book.disc_directory.file_count, 4);
  uint32_t next = 118;
  for (int16_t i = 1; i <= session().book.disc_directory.file_count; ++i) {
    const authoring::DiscFile& f = files_[i - 1];
    SCOPED_TRACE(f.name);
    // Rounds up to whole blocks: (2049 + 2047) / 2048 = 2. The empty file gives 0 and is raised to
    // 1.
    uint32_t blocks = std::max<uint32_t>(1, static_cast<uint32_t>((f.data.size() + 2047) / 2048));
    ASSERT_EQ(select_disc_file(session().book, i), 0);
    EXPECT_STREQ(session().book.disc_directory.current_file_name, f.name.c_str());
    EXPECT_EQ(session().book.disc_directory.current_first_sector, next);
    EXPECT_EQ(session().book.disc_directory.current_last_sector, next + blocks - 1);
    // The part of the last block after the data is expected to be zeros.
    Bytes want(blocks * 2048, 0);
    std::copy(f.data.begin(), f.data.end(), want.begin());
    ASSERT_EQ(read_block(session().book, 1), 0);
    EXPECT_TRUE(std::equal(session().book.disc_directory.block_buffer,
                           session().book.disc_directory.block_buffer + 2048, want.begin()));
    ASSERT_EQ(read_block(session().book, blocks), 0);
    EXPECT_TRUE(std::equal(session().book.disc_directory.block_buffer,
                           session().book.disc_directory.block_buffer + 2048, want.end() - 2048));
    // The three numbers fail in different ways: one past the last sector, one before the first,
    // and one where the 32-bit sum wraps. With a first sector of 118, FFFFFFFFh gives sector 116,
    // below the file.
    EXPECT_TRUE(reads_nothing([&] { EXPECT_EQ(read_block(session().book, blocks + 1), -1); }));
    EXPECT_TRUE(reads_nothing([&] { EXPECT_EQ(read_block(session().book, 0), -1); }));
    EXPECT_TRUE(reads_nothing([&] { EXPECT_EQ(read_block(session().book, 0xFFFFFFFFu), -1); }));
    next += blocks;
  }
  EXPECT_EQ(captured_.err, "");
}

TEST_F(DiscDirectoryTest, FileNumbersOutsideTheDirectoryReadNothing) {
  open_disc(authoring::make_disc(files_));
  ASSERT_EQ(select_disc_file(session().book, 2), 0);
  // With headers in 114-117, file 0 would be sector 113 and file 5 sector 118. -32768 wraps to a
  // huge sector number, above the last header.
  for (int16_t i : {int16_t{0}, int16_t{5}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(reads_nothing([&] { EXPECT_EQ(select_disc_file(session().book, i), -1); }));
    EXPECT_STREQ(session().book.disc_directory.current_file_name, "HONMON");
  }
}

TEST_F(DiscDirectoryTest, HeaderWithoutHdrLeavesTheCurrentFile) {
  Bytes disc = authoring::make_disc(files_);
  // Sector 116 is the header of file 3, and its third byte is the R of "HDR".
  disc[(114 + 2) * 2048 + 2] = 0xC4;  // "HDD"
  open_disc(disc);
  ASSERT_EQ(select_disc_file(session().book, 2), 0);
  // A copy, so that the sector range can be compared after the failed call.
  DiscDirectory before = session().book.disc_directory;
  EXPECT_EQ(select_disc_file(session().book, 3), -1);
  EXPECT_STREQ(session().book.disc_directory.current_file_name, "HONMON");
  EXPECT_EQ(session().book.disc_directory.current_first_sector, before.current_first_sector);
  EXPECT_EQ(session().book.disc_directory.current_last_sector, before.current_last_sector);
  // The bad record affects its own file alone; the next header can still be selected.
  EXPECT_EQ(select_disc_file(session().book, 4), 0);
}

TEST_F(DiscDirectoryTest, NamesEndAtTheEbcdicSpaceOrAfter47Bytes) {
  Bytes disc = authoring::make_disc(files_);
  // Fill the bytes after a 47-letter name: they are not part of it.
  for (int i = 0; i < 20; ++i) disc[(114 + 2) * 2048 + 4 + 47 + i] = 0xC1;
  open_disc(disc);
  ASSERT_EQ(select_disc_file(session().book, 1), 0);
  EXPECT_STREQ(session().book.disc_directory.current_file_name, "CATALOG1");
  ASSERT_EQ(select_disc_file(session().book, 3), 0);
  EXPECT_EQ(std::string(session().book.disc_directory.current_file_name), std::string(47, 'W'));
}

TEST_F(DiscDirectoryTest, VolumeTable) {
  Bytes disc = authoring::make_disc(files_);
  open_disc(disc);
  // A missing volume table fails the opening and leaves the directory as it was.
  Bytes broken = disc;
  // The volume table is in sector 113. E4h decodes as 51h + 4 = 55h, a U.
  broken[113 * 2048] = 0xE4;  // "UTC"
  std::string path = "mem:broken.img";
  platform::add_memory_image(path, broken);
  std::string table = "D=" + disc_path_ + ";E=" + path;
  platform::mscdex_reset(table.c_str());
  EXPECT_EQ(open_source(session().book, true, "4"), -1);
  // read_volume_table checks the identifier before it stores anything, so the values of the first
  // disc remain.
  EXPECT_EQ(session().book.disc_directory.file_count, 4);
  EXPECT_EQ(session().book.disc_directory.first_header_sector, 114u);
  // Lower-case letters and other codes never decode to "VTC".
  broken[113 * 2048] = 0xA5;
  platform::add_memory_image(path, broken);
  platform::mscdex_reset(table.c_str());
  EXPECT_EQ(open_source(session().book, true, "4"), -1);
  EXPECT_EQ(read_volume_table(session().book), -1);
  EXPECT_EQ(captured_.err, "");
}

TEST_F(DiscDirectoryTest, ZonedDigitsIgnoreTheirHighBits) {
  Bytes disc = authoring::make_disc(files_);
  // The first header at 00:03:39 written with other zones.
  const uint8_t msf[6] = {0x30, 0x00, 0xA0, 0x03, 0x53, 0x09};
  std::copy(msf, msf + 6, disc.begin() + 113 * 2048 + 180);
  open_disc(disc);
  EXPECT_EQ(session().book.disc_directory.first_header_sector, 114u);
  EXPECT_EQ(session().book.disc_directory.file_count, 4);
}

TEST_F(DiscDirectoryTest, ImageSourceIsOneFile) {
  Bytes image = file_data(3 * 2048, 9);
  std::string path = "mem:book.img";
  platform::add_memory_image(path, image);
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  ASSERT_EQ(read_block(session().book, 1), 0);
  EXPECT_TRUE(std::equal(session().book.disc_directory.block_buffer,
                         session().book.disc_directory.block_buffer + 2048, image.begin()));
  // Without a directory the current file starts at sector 0, so block 3 is sector 2 of the image.
  ASSERT_EQ(read_block(session().book, 3), 0);
  EXPECT_TRUE(std::equal(session().book.disc_directory.block_buffer,
                         session().book.disc_directory.block_buffer + 2048,
                         image.begin() + 2 * 2048));
  // Unlike a block outside a file on the disc, this one passes the range check, since the current
  // file has no real end here. The read is attempted and fails, which prints the message.
  EXPECT_EQ(read_block(session().book, 4), -1);
  EXPECT_EQ(captured_.err, "dic: Dictionary Read Error\n") << "past the image end the read fails";
}

TEST_F(DiscDirectoryTest, ByteStreamRunsOverBlocks) {
  Bytes image = file_data(3 * 2048, 4);
  std::string path = "mem:book.img";
  platform::add_memory_image(path, image);
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  struct Case {
    uint32_t block;
    uint16_t offset;
    size_t first_byte;  // index in the image of the first byte streamed
  };
  // An offset of 2048 or more counts as a used-up block, so the stream goes on at the start of the
  // next one, however large the offset: 60000 in block 1 gives byte 2048. In the second case the
  // boundary falls between the two bytes read.
  const Case cases[] = {{1, 0, 0}, {2, 2047, 2 * 2048 - 1}, {2, 2048, 2 * 2048}, {1, 60000, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_EQ(open_block_stream(session().book, c.block, c.offset), 0);
    EXPECT_EQ(stream_get_byte(session().book), image[c.first_byte]);
    EXPECT_EQ(stream_get_byte(session().book), image[c.first_byte + 1]);
  }
  // A read across a block boundary, then a byte after it.
  ASSERT_EQ(open_block_stream(session().book, 1, 2040), 0);
  unsigned char across[20];
  // Eight bytes come from block 1, one through stream_get_byte as it loads block 2, and eleven
  // from the rest of that block. The next byte is then 2040 + 20 = 2060.
  EXPECT_EQ(stream_read(session().book, across, 20), 20);
  EXPECT_TRUE(std::equal(across, across + 20, image.begin() + 2040));
  EXPECT_EQ(stream_get_byte(session().book), image[2060]);
  // Four bytes before the end of the last block, ten are asked for.
  ASSERT_EQ(open_block_stream(session().book, 3, 2044), 0);
  unsigned char buffer[10];
  // A short count is how the end shows: the bytes already copied are kept and counted.
  EXPECT_EQ(stream_read(session().book, buffer, 10), 4);
  EXPECT_TRUE(std::equal(buffer, buffer + 4, image.end() - 4));
  EXPECT_EQ(session().book.disc_directory.stream.position, 2048)
      << "stays at the end after the failed read";
  // Opening at block 3 set this to 4. stream_get_byte steps it before the read and resets the
  // position only after a good one.
  EXPECT_EQ(session().book.disc_directory.stream.next_block, 5u)
      << "the next try is the block after the failed one";
  EXPECT_EQ(stream_get_byte(session().book), -1);
  EXPECT_EQ(stream_read(session().book, buffer, 0), 0);
}

TEST_F(DiscDirectoryTest, StreamEndsAtTheCurrentFileWithoutAMessage) {
  open_disc(authoring::make_disc(files_));
  ASSERT_EQ(select_disc_file(session().book, 1), 0);  // CATALOG1: one block of 100 bytes and zeros
  ASSERT_EQ(open_block_stream(session().book, 1, 0), 0);
  std::vector<unsigned char> all(5000);
  // Block 2 lies outside the one-block file, so read_block refuses it without a read and nothing
  // is printed, in contrast to the end of an image.
  EXPECT_EQ(stream_read(session().book, all.data(), 5000), 2048);
  EXPECT_TRUE(std::equal(files_[0].data.begin(), files_[0].data.end(), all.begin()));
  EXPECT_EQ(captured_.err, "");
}

// Needs no disc or fixture, as the decoder uses nothing of the book but its text area.
TEST(EbcdicToAscii, Decoding) {
  struct Case {
    std::vector<uint8_t> bytes;
    int length;
    std::string text;
  };
  // The codes at the edges show that the digit is added without a range check: C0h gives '@', EAh
  // 51h + 0Ah = '[', and FAh ':'. The second case has a fourth byte that the length leaves out.
  const Case cases[] = {
      {{0xE5, 0xE3, 0xC3}, 3, "VTC"},
      {{0xC8, 0xC4, 0xD9, 0xC1}, 3, "HDR"},
      {{0xC1, 0xC9, 0xD1, 0xD9, 0xE2, 0xE9, 0xF0, 0xF9}, 8, "AIJRSZ09"},
      {{0xC3, 0x40, 0xC1}, 3, "C"},
      {{0x4B, 0x41, 0x4A, 0x4C, 0x4F}, 5, "\\????"},
      {{0xC0, 0xCA, 0xD0, 0xE0, 0xE1, 0xEA, 0xFA, 0xFF}, 8, "@JIQR[:?"},
      {{0x81, 0x00, 0x6B, 0x9F, 0xBF}, 5, "?????"},  // our choice for other codes
      {{0xC1, 0xC2}, 1, "A"},
      {{0xC1}, 0, ""},
      {{0xC1}, -5, ""},
  };
  // The result is copied into a string at once, since the next call overwrites the shared area.
  for (const Case& c : cases)
    EXPECT_EQ(std::string(ebcdic_to_ascii(session().book, c.bytes.data(), c.length)), c.text);
  // The text area holds 128 bytes, so 127 characters and the ending NUL fit and the rest is
  // dropped.
  std::vector<uint8_t> long_name(300, 0xC1);
  EXPECT_EQ(std::string(ebcdic_to_ascii(session().book, long_name.data(), 300)),
            std::string(127, 'A'));
}

}  // namespace
}  // namespace dic
