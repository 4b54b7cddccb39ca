/*
 * Runs the pack, unpack and disc commands in-process on files written to a test directory, then
 * checks the results through the reading side. Packed images are compared with the in-memory
 * packer and unpacked again, while disc images are mounted as a drive and read through the
 * directory and stream calls. The session's book, its registry and the drive table are shared by
 * the tests, so the fixture resets the sector cache and drive table around each one. A disc is
 * read in a fixed order: cache initialised, drive table set, source opened, file selected, stream
 * opened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/dicbook_commands.h"
#include "authoring/edic.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

using Bytes = std::vector<uint8_t>;

// The commands' messages and help go to captured streams, not to the test's
// own output.
class DicbookImageTest : public testing::Test {
 protected:
  void SetUp() override {
    dic::sector_cache_reset_for_test(dic::session().book);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  // Gathered console output is flushed while both captures are still open, so it lands in them;
  // the captured text is then dropped.
  void TearDown() override {
    platform::flush_gathered_console_output();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    platform::end_capture();
    dic::sector_cache_reset_for_test(dic::session().book);
    platform::mscdex_reset(nullptr);
  }
  std::string path(const std::string& name) { return dir_.file(name); }
  // The strings are taken by value so that the commands get writable pointers that live until the
  // call returns. As in dicbook's own dispatch, argv[0] is the first argument, not the command
  // name, and the closing null is not counted in argc.
  int run(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return command(static_cast<int>(args.size()), argv.data());
  }
  testing_support::TestDir dir_;
};

// Alternates 1500 bytes of a repeating 11-byte text with 1500 random bytes, so the packer meets
// both long copies and literals. The fixed seed makes every call repeatable, and a shorter sample
// is a prefix of a longer one.
Bytes sample_plain(size_t bytes) {
  std::mt19937 rng(5);
  Bytes b(bytes);
  for (size_t i = 0; i < bytes; ++i)
    b[i] = static_cast<uint8_t>(i % 3000 < 1500 ? "dictionary "[i % 11] : rng());
  return b;
}

TEST_F(DicbookImageTest, PackAndUnpackRoundTrip) {
  // 614477 bytes make 301 sectors: more than the 256 that one offset table covers, with only 77
  // bytes in the last.
  Bytes plain = sample_plain(300 * 2048 + 77);
  ASSERT_TRUE(write_file(path("plain.img"), plain));
  ASSERT_EQ(run(dicbook_pack, {path("plain.img"), path("book.edic")}), 0);
  Bytes packed;
  ASSERT_TRUE(read_file(path("book.edic"), packed));
  EXPECT_EQ(packed, pack_edic(plain));
  ASSERT_EQ(run(dicbook_unpack, {path("book.edic"), path("back.img")}), 0);
  Bytes back;
  ASSERT_TRUE(read_file(path("back.img"), back));
  // An EDIC image holds whole sectors and not the plain length, so the unpacked file ends with
  // 1971 zeros after those 77 bytes.
  plain.resize(301 * 2048, 0);
  EXPECT_EQ(back, plain);
}

TEST_F(DicbookImageTest, UnpackWritesUnstoredSectorsAsZeros) {
  Bytes image = pack_edic(sample_plain(3 * 2048));
  // Table entries are four bytes each after the 4-byte magic, so sector 1's offset is at bytes 8
  // to 11. Its stream stays in the image, but nothing points to it.
  for (int b = 0; b < 4; ++b) image[4 + 4 + b] = 0;  // sector 1 not stored
  ASSERT_TRUE(write_file(path("gap.edic"), image));
  ASSERT_EQ(run(dicbook_unpack, {path("gap.edic"), path("back.img")}), 0);
  Bytes back;
  ASSERT_TRUE(read_file(path("back.img"), back));
  ASSERT_EQ(back.size(), 3u * 2048);
  EXPECT_EQ(Bytes(back.begin() + 2048, back.begin() + 4096), Bytes(2048, 0));
}

TEST_F(DicbookImageTest, BadArgumentsAndFiles) {
  Bytes broken = pack_edic(sample_plain(2048));
  // The sector's offset, 1028, stays valid while its stream loses its last 10 bytes, so the
  // failure has to come from decoding.
  broken.resize(broken.size() - 10);
  ASSERT_TRUE(write_file(path("broken.edic"), broken));
  ASSERT_TRUE(write_file(path("plain.img"), sample_plain(100)));
  struct Case {
    int (*command)(int, char**);
    std::vector<std::string> args;
  };
  // The disc cases include an empty name, a lower-case name, a repeated name, a title of 41
  // characters where a catalog entry holds 40, and a file named BOOK1, which collides with the
  // name given to the first --book.
  const Case cases[] = {
      {dicbook_pack, {}},
      {dicbook_pack, {path("plain.img")}},
      {dicbook_pack, {path("missing"), path("x")}},
      {dicbook_pack, {path("plain.img"), path("no/such/dir/x")}},
      {dicbook_unpack, {path("plain.img"), path("x")}},
      {dicbook_unpack, {path("missing"), path("x")}},
      {dicbook_unpack, {path("broken.edic"), path("x")}},
      {dicbook_disc, {}},
      {dicbook_disc, {path("d.img")}},
      {dicbook_disc, {path("d.img"), "NOEQUALS"}},
      {dicbook_disc, {path("d.img"), "=" + path("plain.img")}},
      {dicbook_disc, {path("d.img"), "lower=" + path("plain.img")}},
      {dicbook_disc, {path("d.img"), "A=" + path("missing")}},
      {dicbook_disc, {path("d.img"), "A=" + path("plain.img"), "A=" + path("plain.img")}},
      {dicbook_disc, {path("d.img"), "--book"}},
      {dicbook_disc, {path("d.img"), "--book", "Title"}},
      {dicbook_disc, {path("d.img"), "--book", std::string(41, 'T') + "=" + path("plain.img")}},
      {dicbook_disc, {path("d.img"), "--frobnicate", "A=" + path("plain.img")}},
      {dicbook_disc,
       {path("d.img"), "--book", "T=" + path("plain.img"), "BOOK1=" + path("plain.img")}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    dic::sector_cache_reset_for_test(dic::session().book);
    EXPECT_EQ(run(c.command, c.args), 1);
  }
  // A refused disc command must leave no image behind, whichever argument was wrong.
  EXPECT_FALSE(std::filesystem::exists(path("d.img")));
  EXPECT_EQ(run(dicbook_disc, {"--help"}), 0);
}

// A disc with a catalog and two books, read back through the directory.
TEST_F(DicbookImageTest, DiscWithCatalogAndBooks) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    Bytes book1 = sample_plain(5000), book2 = sample_plain(10), extra = {1, 2, 3};
    ASSERT_TRUE(write_file(path("one.book"), book1));
    ASSERT_TRUE(write_file(path("two.book"), book2));
    ASSERT_TRUE(write_file(path("extra"), extra));
    std::vector<std::string> args = {path("disc.img"), "--book", "First=" + path("one.book"),
                                     "README=" + path("extra"),
                                     "--book=Second=" + path("two.book")};
    if (second) args.push_back("--catalog2");
    ASSERT_EQ(run(dicbook_disc, args), 0);

    // Both passes write the same disc.img path, so sectors cached in the first pass must be
    // dropped before the second is read.
    dic::sector_cache_reset_for_test(dic::session().book);
    dic::sector_cache_init(dic::session().book);
    std::string table = "D=" + path("disc.img");
    platform::mscdex_reset(table.c_str());
    ASSERT_EQ(dic::open_source(dic::session().book, true, "3"), 0);
    ASSERT_EQ(dic::session().book.disc_directory.file_count, 4);
    // The generated catalog comes first, then books and plain files in argument order; only books
    // advance the number in BOOKn.
    const char* names[] = {second ? "CATALOG2" : "CATALOG1", "BOOK1", "README", "BOOK2"};
    const Bytes* data[] = {nullptr, &book1, &extra, &book2};
    for (int16_t i = 1; i <= 4; ++i) {
      ASSERT_EQ(dic::select_disc_file(dic::session().book, i), 0);
      EXPECT_STREQ(dic::session().book.disc_directory.current_file_name, names[i - 1]);
      // The catalog has no input file to compare with; its bytes are checked after the loop.
      if (!data[i - 1]) continue;
      ASSERT_EQ(dic::open_block_stream(dic::session().book, 1, 0), 0);
      // Only the input's own length is read back, because the disc pads each file with zeros to a
      // sector end.
      Bytes got(data[i - 1]->size());
      EXPECT_EQ(dic::stream_read(dic::session().book, got.data(), static_cast<int>(got.size())),
                static_cast<int>(got.size()));
      EXPECT_EQ(got, *data[i - 1]);
    }
    ASSERT_EQ(dic::select_disc_file(dic::session().book, 1), 0);
    ASSERT_EQ(dic::open_block_stream(dic::session().book, 1, 0), 0);
    // A 4-byte header and two entries of 542 bytes, 1088 in all; numbers are big-endian.
    unsigned char catalog[4 + 2 * 542];
    ASSERT_EQ(dic::stream_read(dic::session().book, catalog, sizeof catalog),
              static_cast<int>(sizeof catalog));
    EXPECT_EQ(catalog[2] << 8 | catalog[3], 2);
    EXPECT_EQ(catalog[4 + 82] << 8 | catalog[4 + 83], 2) << "BOOK1 is file 2";
    EXPECT_EQ(catalog[4 + 542 + 82] << 8 | catalog[4 + 542 + 83], 4) << "BOOK2 is file 4";
    EXPECT_EQ(catalog[4 + 2] << 8 | catalog[4 + 3], 0x2346) << "F, widened";
    EXPECT_EQ(catalog[4 + 542 + 2] << 8 | catalog[4 + 542 + 3], 0x2353) << "S, widened";
    // The title starts at offset 2 with two bytes a character, so a seventh would start 12 bytes
    // further on.
    EXPECT_EQ(catalog[4 + 542 + 2 + 12], 0) << "Second has six characters";
  }
}

// dic registers the books of such a disc from its catalog.
TEST_F(DicbookImageTest, DiscCatalogRegistersItsBooks) {
  ASSERT_TRUE(write_file(path("a.book"), Bytes(3, 1)));
  ASSERT_EQ(run(dicbook_disc, {path("disc.img"), "--catalog2", "--book",
                               "広辞苑 2=" + path("a.book"), "--book", "EDICT=" + path("a.book")}),
            0);
  dic::sector_cache_init(dic::session().book);
  std::string table = "D=" + path("disc.img");
  platform::mscdex_reset(table.c_str());
  // The registry belongs to the shared session, so it starts empty here for the count of 2 to mean
  // this disc's books alone.
  dic::session().registry = dic::Registry();
  ASSERT_EQ(dic::load_disc_catalog(dic::session().registry, dic::session().book, "3", -1), 0);
  ASSERT_EQ(dic::session().registry.count, 2);
  const dic::DictionaryEntry* first = dic::session().registry.entries;
  // The ASCII space and digit come back full-width, since the catalog stores JIS X 0208 codes
  // only.
  EXPECT_EQ(std::string(first->title), platform::utf8_to_sjis("広辞苑　２"));
  EXPECT_EQ(first->file_number, 2);
  EXPECT_EQ(std::string(first->next->title), platform::utf8_to_sjis("ＥＤＩＣＴ"));
  EXPECT_EQ(first->next->file_number, 3);
}

TEST_F(DicbookImageTest, DiscOfPlainFilesHasNoCatalog) {
  ASSERT_TRUE(write_file(path("a"), Bytes(3, 1)));
  // Without --book no catalog is added, and CATALOG1 is accepted as an ordinary name that keeps
  // its place as the second file.
  ASSERT_EQ(run(dicbook_disc, {path("disc.img"), "HONMON=" + path("a"), "CATALOG1=" + path("a")}),
            0);
  dic::sector_cache_init(dic::session().book);
  std::string table = "D=" + path("disc.img");
  platform::mscdex_reset(table.c_str());
  ASSERT_EQ(dic::open_source(dic::session().book, true, "3"), 0);
  ASSERT_EQ(dic::session().book.disc_directory.file_count, 2);
  ASSERT_EQ(dic::select_disc_file(dic::session().book, 1), 0);
  EXPECT_STREQ(dic::session().book.disc_directory.current_file_name, "HONMON");
}

}  // namespace
}  // namespace authoring
