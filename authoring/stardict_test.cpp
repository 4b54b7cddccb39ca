#include "authoring/stardict.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "authoring/book_export.h"
#include "authoring/book_writer.h"
#include "authoring/edict_book.h"
#include "authoring/progress.h"
#include "tests/test_dir.h"

namespace authoring {
namespace {

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

// Reads a dictzip file from its layout: each chunk of the table inflated
// alone, as a reader that seeks does, and the gzip trailer checked.
bool read_dictzip(const std::vector<uint8_t>& file, std::string& data, size_t& chunks) {
  if (file.size() < 22 || file[0] != 0x1F || file[1] != 0x8B || file[2] != 8 || file[3] != 4)
    return false;
  const size_t xlen = le16(file, 10);
  if (file[12] != 'R' || file[13] != 'A' || le16(file, 14) != xlen - 4 || le16(file, 16) != 1)
    return false;
  const size_t chunk_length = le16(file, 18);
  chunks = le16(file, 20);
  if (22 + 2 * chunks != 12 + xlen) return false;
  size_t at = 12 + xlen;
  data.clear();
  for (size_t c = 0; c < chunks; ++c) {
    const size_t size = le16(file, 22 + 2 * c);
    if (at + size > file.size()) return false;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::string out(chunk_length, '\0');
    z.next_in = const_cast<Bytef*>(file.data() + at);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = out.size() - z.avail_out;
    const bool whole = z.avail_in == 0;
    inflateEnd(&z);
    // Every chunk ends in a flush, never in the end of the stream.
    if (r != Z_OK || !whole) return false;
    if (c + 1 < chunks && got != chunk_length) return false;
    data.append(out, 0, got);
    at += size;
  }
  // The final empty block, then CRC-32 and the size.
  if (file.size() < at + 8) return false;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  return le32(file, file.size() - 8) == crc &&
         le32(file, file.size() - 4) == static_cast<uint32_t>(data.size());
}

TEST(Dictzip, EachChunkInflatesAloneAndGzipReadsTheWhole) {
  std::mt19937 random(28);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string data;
    size_t chunks;
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"one byte", "x", 1},
      {"one chunk exactly", std::string(58315, 'a'), 1},
      {"one byte more", std::string(58316, 'a'), 2},
      {"text over several chunks", std::string(150000, 'z') + "end", 3},
      {"incompressible", noise, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(dictzip_compress(c.data, file)) << c.name;
    std::string back;
    size_t chunks = 0;
    ASSERT_TRUE(read_dictzip(file, back, chunks)) << c.name;
    EXPECT_EQ(back, c.data) << c.name;
    EXPECT_EQ(chunks, c.chunks) << c.name;
    // gzip reads it as one member.
    std::string whole(c.data.size() + 1, '\0');
    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    z.next_in = file.data();
    z.avail_in = static_cast<uInt>(file.size());
    z.next_out = reinterpret_cast<Bytef*>(whole.data());
    z.avail_out = static_cast<uInt>(whole.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << c.name;
    EXPECT_EQ(whole.size() - z.avail_out, c.data.size()) << c.name;
    inflateEnd(&z);
    // The same data, the same bytes.
    std::vector<uint8_t> again;
    ASSERT_TRUE(dictzip_compress(c.data, again));
    EXPECT_EQ(again, file) << c.name;
  }
}

// The export adds its texts a piece at a time: any cut of the data gives the
// bytes of the whole at once, the chunk boundaries falling inside pieces.
TEST(Dictzip, PiecesGiveTheBytesOfTheWhole) {
  std::mt19937 random(28);
  std::string data(200000, '\0');
  for (char& c : data) c = static_cast<char>('a' + random() % 7);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(dictzip_compress(data, whole));
  for (size_t piece : {size_t{1000}, size_t{58315}, size_t{58316}, size_t{99999}}) {
    std::vector<uint8_t> body, header, trailer;
    DictzipWriter writer([&body](const uint8_t* bytes, size_t n) {
      body.insert(body.end(), bytes, bytes + n);
      return true;
    });
    for (size_t at = 0; at < data.size(); at += piece)
      ASSERT_TRUE(writer.add(std::string_view(data).substr(at, piece))) << piece;
    ASSERT_TRUE(writer.finish(header, trailer)) << piece;
    header.insert(header.end(), body.begin(), body.end());
    header.insert(header.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(header, whole) << piece;
  }
  // A sink that fails fails the writer.
  DictzipWriter failing([](const uint8_t*, size_t) { return false; });
  std::vector<uint8_t> header, trailer;
  EXPECT_FALSE(failing.add(data));
  EXPECT_FALSE(failing.finish(header, trailer));
}

TEST(StardictOrder, LettersWithoutCaseThenBytes) {
  // Each word sorts before the next.
  // ([ lies between the capital and the small letters.)
  const char* const order[] = {"", "[", "A", "a", "aB", "ab", "Abc", "b", "Z", "z", "\xE3\x81\x82"};
  for (size_t i = 0; i + 1 < sizeof order / sizeof order[0]; ++i) {
    EXPECT_TRUE(stardict_word_before(order[i], order[i + 1])) << order[i] << " " << order[i + 1];
    EXPECT_FALSE(stardict_word_before(order[i + 1], order[i])) << order[i + 1] << " " << order[i];
  }
  EXPECT_FALSE(stardict_word_before("ab", "ab"));
}

TEST(SplitHeading, TheTwoFormsOfAHeadingAndTheRest) {
  struct Case {
    const char* heading;
    const char* headword;
    const char* reading;
  };
  const Case cases[] = {
      {"みず【水】", "水", "みず"},
      {"みず 【水】", "水", "みず"},
      {" 【水】", " 【水】", ""},
      {"水 [みず]", "水", "みず"},
      {"みず", "みず", ""},
      {"【水】", "【水】", ""},
      {"みず【】", "みず【】", ""},
      {"a [b] [c]", "a [b] [c]", ""},
      {" [みず]", " [みず]", ""},
      {"水 [みず", "水 [みず", ""},
      {"あ【い】う】", "あ【い】う】", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string headword, reading;
    split_heading(c.heading, headword, reading);
    EXPECT_EQ(headword, c.headword) << c.heading;
    EXPECT_EQ(reading, c.reading) << c.heading;
  }
}

// A book of EDICT lines whose words sort in runs: a word's entries together
// across runs (かう, two entries), a reading that is a synonym (みず), readings
// that find several headwords, and letters of both cases.
std::string write_words_book(const testing_support::TestDir& dir) {
  Book source;
  {
    EdictBookWriter writer(source, true);
    for (const char* line : {
             "飼う [かう] /(v5u,vt) to keep (a pet)/(P)/",
             "買う [かう] /(v5u,vt) to buy/(P)/",
             "水 [みず] /(n) water/(P)/",
             "御冷 [おひや] /(n) cold water/",
             "お冷 [おひや] /(n) cold water/",
             "ＣＤ [シーディー] /(n) compact disc/",
             "ｃｄ /(n) small letters/",
             "川 [かわ] /(n) river/",
             "皮 [かわ] /(n) skin/",
             "革 [かわ] /(n) leather/",
             "かわ /(n) the kana alone/",
         })
      writer.add_line(line);
    EdictStats stats;
    std::string error;
    EXPECT_EQ(writer.finish(stats, error), 0) << error;
  }
  const std::vector<uint8_t> bytes = source.build();
  const std::string book_path = dir.path() + "/words.book";
  std::ofstream(book_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return book_path;
}

// The export's lists sorted in runs of one record, or of a few, give the
// bytes of one run.
TEST(StardictExport, TinyRunsGiveTheSameFiles) {
  testing_support::TestDir dir;
  const std::string book_path = write_words_book(dir);
  const auto files_of = [](const std::string& out) {
    std::map<std::string, std::string> files;
    for (const char* suffix : {".ifo", ".idx", ".syn", ".dict.dz"}) {
      std::ifstream in(out + "/" + out.substr(out.rfind('/') + 1) + suffix, std::ios::binary);
      if (in) files[suffix].assign(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  std::map<std::string, std::string> whole;
  for (size_t run_bytes : {SpoolSorter::kDefaultRunBytes, size_t{1}, size_t{40}}) {
    BookExport book;
    ASSERT_EQ(book.open(book_path, "", 1), "");
    Progress progress("test");
    const std::string out = dir.path() + "/runs" + std::to_string(run_bytes);
    ASSERT_EQ(export_stardict(book, out, progress, run_bytes), "") << run_bytes;
    const std::map<std::string, std::string> files = files_of(out);
    if (whole.empty()) {
      whole = files;
      ASSERT_EQ(whole.size(), 4u);
      // A word that finds two entries, and a reading that is a synonym.
      EXPECT_NE(whole[".idx"].find("かう"), std::string::npos);
      EXPECT_NE(whole[".syn"].find("みず"), std::string::npos);
    } else {
      EXPECT_EQ(files, whole) << run_bytes;
    }
  }
}

// A folder that cannot hold the dictionary is named with its own problem,
// and nothing is written.
TEST(StardictExport, AFolderThatCannotBeMadeIsNamed) {
  testing_support::TestDir dir;
  const std::string book_path = write_words_book(dir);
  std::ofstream(dir.path() + "/file") << "x";
  struct Case {
    const char* out;
    const char* problem;
  };
  const Case cases[] = {
      {"/missing/dict", ": No such file or directory"},
      {"/missing/dict/", ": No such file or directory"},
      {"/file", ": Not a directory"},
      {"/file/dict", ": Not a directory"},
  };
  for (const Case& c : cases) {
    BookExport book;
    ASSERT_EQ(book.open(book_path, "", 1), "");
    Progress progress("test");
    const std::string out = dir.path() + c.out;
    EXPECT_EQ(export_stardict(book, out, progress), out + c.problem) << c.out;
  }
  struct stat st;
  EXPECT_NE(stat((dir.path() + "/missing").c_str(), &st), 0);
  // A folder there, or one that can be made in one, is fine.
  for (const char* out : {"/made", "/made/"}) {
    BookExport book;
    ASSERT_EQ(book.open(book_path, "", 1), "");
    Progress progress("test");
    EXPECT_EQ(export_stardict(book, dir.path() + out, progress), "") << out;
  }
  EXPECT_EQ(stat((dir.path() + "/made/made.idx").c_str(), &st), 0);
}

}  // namespace
}  // namespace authoring
