#include "book/sector_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "authoring/disc.h"
#include "authoring/edic.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/sector_source.h"
#include "platform/write_failure.h"
#include "testing/allocation_failure.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

// The n-th allocation from now on fails, once (1 = the next one); 0: none.
void fail_allocation(int n) {
  if (n > 0) {
    platform::fail_allocations(n - 1, 1);
  } else {
    platform::stop_failing_allocations();
  }
}

using Bytes = std::vector<uint8_t>;
constexpr char kReadError[] = "dic: Dictionary Read Error\n";

// An "EDIC" packer written for these tests alone: greedy longest matches
// from the lowest absolute position, overlapping copies, a final copy always
// written with length 34 so that the reader must cut it at the sector end,
// and the streams laid out in reverse sector order with junk between them.
Bytes independent_stream(const uint8_t* s) {
  Bytes out;
  size_t flag_at = 0;
  int items = 0;
  for (int p = 0; p < 2048;) {
    if (items++ % 8 == 0) {
      flag_at = out.size();
      out.push_back(0);
    }
    int best = 0, from = 0;
    for (int q = 0; q < p && best < 34; ++q) {
      int n = 0;
      while (n < 34 && p + n < 2048 && s[q + n] == s[p + n]) ++n;
      if (n > best) best = n, from = q;
    }
    bool to_end = best > 0 && p + best == 2048;
    if (best >= 3 || to_end) {
      int length = to_end ? 34 : best;
      out.push_back(static_cast<uint8_t>(from / 8));
      out.push_back(static_cast<uint8_t>(from % 8 * 32 + length - 3));
      p += best;
    } else {
      out[flag_at] = static_cast<uint8_t>(out[flag_at] | 1 << ((items - 1) % 8));
      out.push_back(s[p++]);
    }
  }
  return out;
}

Bytes independent_edic(const Bytes& plain) {
  size_t sectors = plain.size() / 2048;
  size_t tables = (sectors + 255) / 256;
  Bytes image = {'E', 'D', 'I', 'C'};
  image.resize(4 + 1024 * tables);
  for (size_t i = sectors; i-- > 0;) {
    image.push_back(0xA5);  // junk that no table entry points at
    uint32_t at = static_cast<uint32_t>(image.size());
    for (int b = 0; b < 4; ++b) image[4 + 4 * i + b] = static_cast<uint8_t>(at >> (8 * b));
    Bytes stream = independent_stream(plain.data() + i * 2048);
    image.insert(image.end(), stream.begin(), stream.end());
  }
  return image;
}

// Sectors of varied content: zeros, noise, text, runs and records.
Bytes varied_plain(size_t sectors) {
  std::mt19937 rng(99);
  Bytes plain(sectors * 2048);
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* p = plain.data() + s * 2048;
    switch (s % 5) {
      case 0:
        break;
      case 1:
        for (int i = 0; i < 2048; ++i) p[i] = static_cast<uint8_t>(rng());
        break;
      case 2:
        for (int i = 0; i < 2048; ++i)
          p[i] = static_cast<uint8_t>("kana kanji entry "[(i + s) % 17]);
        break;
      case 3:
        for (int i = 0; i < 2048; ++i) p[i] = static_cast<uint8_t>(i / 100 + s);
        break;
      case 4:
        for (int i = 0; i < 2048; ++i) p[i] = static_cast<uint8_t>(i % 16 < 4 ? rng() % 4 : i % 16);
        break;
    }
  }
  return plain;
}

class SectorCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::mscdex_reset("");
    platform::begin_capture(&captured_);
    sector_cache_init(session().book);
  }
  void TearDown() override {
    platform::end_capture();
    platform::remove_memory_images();
  }
  // An in-memory image under a name of its own; the name is returned.
  std::string write(const std::string& name, const Bytes& bytes) {
    std::string mem = "mem:" + name;
    platform::add_memory_image(mem, bytes);
    return mem;
  }
  // A real file, for the tests of each source kind that read files.
  std::string write_real(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    EXPECT_TRUE(authoring::write_file(path, bytes));
    return path;
  }
  // A disc image with a directory, as drive D: (device name "3").
  void disc_as_drive_d(const Bytes& data, const std::string& name = "d.img") {
    drives_ += "D=" + write(name, authoring::make_disc({{"DATA", data}})) + ";";
    platform::mscdex_reset(drives_.c_str());
  }
  // Makes the n-th read of an in-memory image from now on fail, once
  // (0: none), or each of its next `run` reads.
  static void fail_reads(const std::string& image, int n, int run = 0) {
    platform::MemoryImageFaults faults;
    faults.fail_read = n;
    faults.fail_next_reads = run;
    ASSERT_TRUE(platform::set_memory_image_faults(image, faults)) << image;
  }
  // True when reading the sector of the current CD-ROM source is a cache hit:
  // a read that reaches the drive is made to fail.
  bool cached(uint32_t sector) {
    unsigned char buffer[2048];
    const std::string image = platform::mscdex_drive_path(session().book.sector_reader.drive);
    fail_reads(image, 1);
    int r = read_sectors_cached(session().book, sector, 1, buffer);
    fail_reads(image, 0);
    return r == 0;
  }
  Bytes read(uint32_t sector) {
    Bytes b(2048);
    EXPECT_EQ(read_sectors_cached(session().book, sector, 1, b.data()), 0) << "sector " << sector;
    return b;
  }

  testing_support::TestDir dir_;
  std::string drives_;
  platform::CapturedOutput captured_;
};

TEST(MsfToSector, Values) {
  struct Case {
    int16_t m, s, f;
    uint32_t sector;
  };
  const Case cases[] = {{0, 3, 38, 113}, {0, 2, 0, 0},           {1, 0, 0, 4350},
                        {0, 2, 74, 74},  {0, 0, 0, 0xFFFFFF6Au}, {99, 59, 74, 449849}};
  for (const Case& c : cases)
    EXPECT_EQ(msf_to_sector(c.m, c.s, c.f), c.sector) << c.m << ":" << c.s << ":" << c.f;
}

TEST_F(SectorCacheTest, SourceIdsInOrderOfFirstSight) {
  EXPECT_EQ(source_id_of(session().book, "/a.img"), 0);
  EXPECT_EQ(source_id_of(session().book, "3"), 1);
  EXPECT_EQ(source_id_of(session().book, "/a.img"), 0);
  EXPECT_EQ(source_id_of(session().book, "/A.img"), 2) << "names are case-sensitive";
  EXPECT_EQ(source_id_of(session().book, "3"), 1);
}

TEST_F(SectorCacheTest, SelectSourceReportsTheCurrentOne) {
  EXPECT_EQ(select_source(session().book, 4), 0);
  EXPECT_EQ(select_source(session().book, 4), 1);
  EXPECT_EQ(select_source(session().book, 5), 0);
}

// Read with pread (an in-memory image) and in place (a file, mapped: its
// offset tables and streams are read where they lie), over two groups.
TEST_F(SectorCacheTest, EdicOfAnIndependentPackerReadsByteExact) {
  Bytes plain = varied_plain(300);
  const Bytes image = independent_edic(plain);
  for (const std::string& path : {write("x.edic", image), write_real("y.edic", image)}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
    EXPECT_TRUE(session().book.sector_reader.compressed);
    for (uint32_t s : {0u, 299u, 1u, 256u, 255u, 257u}) {  // between the groups and back
      Bytes got = read(s);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + s * 2048)) << "sector " << s;
    }
    for (uint32_t s = 0; s < 300; ++s) {
      Bytes got = read(s);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + s * 2048)) << "sector " << s;
    }
  }
  EXPECT_EQ(captured_.err, "");
}

TEST_F(SectorCacheTest, EdicOfOurPackerReadsByteExact) {
  Bytes plain = varied_plain(20);
  plain.resize(plain.size() - 1000);  // a partial last sector, padded with zeros
  ASSERT_EQ(
      open_source(session().book, false, write_real("x.edic", authoring::pack_edic(plain)).c_str()),
      0);
  plain.resize(20 * 2048, 0);
  for (uint32_t s = 0; s < 20; ++s) {
    Bytes got = read(s);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + s * 2048)) << "sector " << s;
  }
  Bytes b(2048);
  EXPECT_EQ(read_sectors_cached(session().book, 20, 1, b.data()), -1)
      << "entry 0 past the last sector";
  EXPECT_EQ(captured_.err, kReadError);
}

// Sector 300 is found through the table at file offset 1028, entry 44, and
// sector 255 through the table at offset 4, entry 255.
TEST_F(SectorCacheTest, EdicOffsetTablePerGroup) {
  Bytes image = {'E', 'D', 'I', 'C'};
  image.resize(4 + 2 * 1024);
  auto add_sector_of = [&](uint8_t value, size_t entry_at) {
    uint32_t at = static_cast<uint32_t>(image.size());
    for (int b = 0; b < 4; ++b) image[entry_at + b] = static_cast<uint8_t>(at >> (8 * b));
    Bytes sector(2048, value);
    Bytes stream = independent_stream(sector.data());
    image.insert(image.end(), stream.begin(), stream.end());
  };
  add_sector_of(0x55, 4 + 4 * 255);
  add_sector_of(0x33, 1028 + 4 * 44);
  ASSERT_EQ(open_source(session().book, false, write("t.edic", image).c_str()), 0);
  EXPECT_EQ(read(300), Bytes(2048, 0x33));
  EXPECT_EQ(read(255), Bytes(2048, 0x55));
  Bytes b(2048);
  EXPECT_EQ(read_sectors_cached(session().book, 301, 1, b.data()), -1);
  EXPECT_EQ(read_sectors_cached(session().book, 254, 1, b.data()), -1);
  EXPECT_EQ(captured_.err, std::string(kReadError) + kReadError);
}

TEST_F(SectorCacheTest, BrokenEdicImagesFailWithTheMessage) {
  Bytes good = authoring::pack_edic(Bytes(2048, 'q'));
  auto with_entry = [](Bytes image, uint32_t offset) {
    for (int b = 0; b < 4; ++b) image[4 + b] = static_cast<uint8_t>(offset >> (8 * b));
    return image;
  };
  auto with_stream = [](Bytes stream) {
    Bytes image = {'E', 'D', 'I', 'C'};
    image.resize(1028);
    image[4] = 0x04;
    image[5] = 0x04;  // entry 0 = 1028
    std::copy(stream.begin(), stream.end(), std::back_inserter(image));
    return image;
  };
  struct Case {
    const char* name;
    Bytes image;
  };
  const Case cases[] = {
      {"magic only", {'E', 'D', 'I', 'C'}},
      {"short offset table", Bytes(good.begin(), good.begin() + 600)},
      {"table entry 0", with_entry(good, 0)},
      {"entry at the file end", with_entry(good, static_cast<uint32_t>(good.size()))},
      {"entry far beyond the file", with_entry(good, 0xFFFFFFF0u)},
      {"stream ends early", Bytes(good.begin(), good.end() - 1)},
      {"empty stream", with_stream({})},
      {"copy from the current end",
       with_stream({0x02, 'a', 0x00, 0x3F})},  // from 1 with 1 byte made
      {"copy from beyond the end", with_stream({0x00, 0xFF, 0xFF})},
      {"first item a copy", with_stream({0x00, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sector_cache_reset_for_test(session().book);
    sector_cache_init(session().book);
    captured_.err.clear();
    ASSERT_EQ(open_source(session().book, false, write("bad.edic", c.image).c_str()), 0);
    Bytes b(2048);
    EXPECT_EQ(read_sectors_cached(session().book, 0, 1, b.data()), -1);
    EXPECT_EQ(captured_.err, kReadError);
  }
}

TEST_F(SectorCacheTest, FailedTableLoadIsTriedAgain) {
  Bytes good = authoring::pack_edic(Bytes(2048, 'q'));
  std::string path = write("grow.edic", Bytes(good.begin(), good.begin() + 500));
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  Bytes b(2048);
  EXPECT_EQ(read_sectors_cached(session().book, 0, 1, b.data()), -1);
  EXPECT_EQ(session().book.sector_reader.remembered_group, kNoSector);
  platform::add_memory_image(path, good);  // the same image, now whole
  EXPECT_EQ(read(0), Bytes(2048, 'q'));
  EXPECT_EQ(session().book.sector_reader.remembered_group, 0u);
}

// Faults of the source mid-book: a sector (of a plain image) or a part of an
// EDIC image that cannot be read, and an image cut short. Each failed read
// prints the message once and fails; the sectors around it read as before.
TEST_F(SectorCacheTest, SourceFaultsMidBook) {
  Bytes plain = varied_plain(12);
  Bytes packed = authoring::pack_edic(plain);
  // Where the stream of an EDIC sector lies in the image.
  struct Extent {
    uint64_t begin, end;
  };
  auto stream_of = [&](uint32_t sector) {
    uint64_t at = 0;
    for (int b = 0; b < 4; ++b) at |= uint64_t{packed[4 + 4 * sector + b]} << (8 * b);
    unsigned char out[2048];
    size_t used = 0;
    decompress_sector(out, 2048, packed.data() + at, packed.size() - at, &used);
    return Extent{at, at + used};
  };
  auto edic_failing = [&](uint64_t bad_begin, uint64_t bad_end) {
    std::vector<uint32_t> failing;
    for (uint32_t s = 0; s < 12; ++s) {
      Extent e = stream_of(s);
      if (e.begin < bad_end && e.end > bad_begin) failing.push_back(s);
    }
    return failing;
  };
  struct Case {
    const char* name;
    Bytes image;
    platform::MemoryImageFaults faults;
    std::vector<uint32_t> failing;  // sectors that fail to read
  };
  platform::MemoryImageFaults plain_sector, plain_end, edic_sector, edic_end, edic_table;
  plain_sector.failing_sectors = {6};
  plain_end.end = 9 * 2048 + 100;
  const uint64_t bad = stream_of(6).begin / 2048;
  edic_sector.failing_sectors = {bad};
  edic_end.end = stream_of(9).begin + 10;
  edic_table.fail_read = 1;
  const Case cases[] = {
      {"plain, sector 6 unreadable", plain, plain_sector, {6}},
      {"plain, cut inside sector 9", plain, plain_end, {9, 10, 11}},
      {"EDIC, the part holding sector 6 unreadable", packed, edic_sector,
       edic_failing(bad * 2048, bad * 2048 + 2048)},
      {"EDIC, cut inside the stream of sector 9", packed, edic_end,
       edic_failing(edic_end.end, UINT64_MAX)},
      {"EDIC, the offset table read fails once", packed, edic_table, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.failing.empty());
    ASSERT_LT(c.failing.size(), 12u);
    sector_cache_reset_for_test(session().book);
    sector_cache_init(session().book);
    std::string name = write("faulty.img", c.image);
    ASSERT_EQ(open_source(session().book, false, name.c_str()), 0);
    ASSERT_TRUE(platform::set_memory_image_faults(name, c.faults));
    for (uint32_t s = 0; s < 12; ++s) {
      SCOPED_TRACE(s);
      captured_.err.clear();
      // Every other sector is read through a view, without a copy.
      Bytes b(2048);
      const unsigned char*& view =
          session().book.disc_directory.block_buffer;  // the holder lives on
      bool fails = std::find(c.failing.begin(), c.failing.end(), s) != c.failing.end();
      const unsigned failures = platform::read_failures();
      ASSERT_EQ(s % 2 ? read_sector_view(session().book, s, &view)
                      : read_sectors_cached(session().book, s, 1, b.data()),
                fails ? -1 : 0);
      EXPECT_EQ(captured_.err, fails ? kReadError : "");
      // Noted for the exit status, once for each message.
      EXPECT_EQ(platform::read_failures() - failures, fails ? 1u : 0u);
      if (!fails) {
        const unsigned char* got = s % 2 ? view : b.data();
        EXPECT_TRUE(std::equal(got, got + 2048, plain.begin() + s * 2048));
      }
    }
  }
}

// Each sector that misses the cache costs one read of its stream, and each
// group of 256 sectors one read of its offset table; a hit costs none.
TEST_F(SectorCacheTest, EdicReadsEachStreamInOneGo) {
  Bytes plain = varied_plain(300);
  std::string name = write("counted.edic", authoring::pack_edic(plain));
  ASSERT_EQ(open_source(session().book, false, name.c_str()), 0);
  const long opened = platform::memory_image_reads(name);  // the magic
  EXPECT_EQ(opened, 1);
  for (uint32_t s = 0; s < 12; ++s) read(s);
  EXPECT_EQ(platform::memory_image_reads(name), opened + 1 + 12);
  for (uint32_t s = 0; s < 12; ++s) read(s);
  EXPECT_EQ(platform::memory_image_reads(name), opened + 1 + 12) << "all hits";
  read(260);
  read(261);
  EXPECT_EQ(platform::memory_image_reads(name), opened + 1 + 12 + 1 + 2)
      << "the second group's table";
  Bytes three(3 * 2048);
  ASSERT_EQ(read_sectors(session().book, 20, 3, three.data()), 0);
  EXPECT_EQ(platform::memory_image_reads(name), opened + 1 + 12 + 1 + 2 + 1 + 3);
  EXPECT_TRUE(std::equal(three.begin(), three.end(), plain.begin() + 20 * 2048));
}

TEST_F(SectorCacheTest, ReadSectorsDecodesFollowingStreams) {
  Bytes plain = varied_plain(3);
  ASSERT_EQ(
      open_source(session().book, false, write("three.edic", authoring::pack_edic(plain)).c_str()),
      0);
  Bytes b(3 * 2048);
  ASSERT_EQ(read_sectors(session().book, 0, 3, b.data()), 0);
  EXPECT_EQ(b, plain);
  EXPECT_EQ(read_sectors(session().book, 0, 0, b.data()), 0);
  EXPECT_EQ(read_sectors(session().book, 0, -1, b.data()), 0);
}

// Decoder cases: the stream, the bytes it must produce and how many bytes of
// the stream it may read. Streams are followed by bytes it must not read.
TEST_F(SectorCacheTest, DecompressSectorEdgeCases) {
  struct Case {
    const char* name;
    Bytes stream;
    std::string want;  // the first bytes produced
    int produced;
    long consumed;
  };
  // Eight literals, then groups of eight copies from position 0, each 32
  // bytes, repeating the first eight; the last copy is cut at 2048.
  Bytes eight = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  int made = 8;
  long eight_consumed = 0;
  while (made < 2048) {
    eight.push_back(0x00);
    for (int i = 0; i < 8 && made < 2048; ++i) {
      eight.push_back(0x00);
      eight.push_back(0x1D);
      made += 32;
      if (made >= 2048) eight_consumed = static_cast<long>(eight.size());
    }
  }
  // 2048 = 1 + 60 * 34 + 7: the 61st copy is cut after 7 bytes.
  Bytes cut = {0x01, 'z'};
  for (int i = 0, item = 1; i < 61; ++i, ++item) {
    if (item % 8 == 0) cut.push_back(0x00);
    cut.push_back(0x00);
    cut.push_back(0x1F);
  }
  long cut_consumed = static_cast<long>(cut.size());
  std::string pattern;
  for (int i = 0; i < 2048; ++i) pattern += static_cast<char>('a' + i % 8);
  const Case cases[] = {
      {"eight literals, then overlapping copies", eight, pattern, 2048, eight_consumed},
      {"one literal, copy 0/34", {0x01, 'x', 0x00, 0x1F}, std::string(35, 'x'), 35, 4},
      {"copy cut at 2048", cut, std::string(2048, 'z'), 2048, cut_consumed},
      {"copy from one below the end",
       {0x03, 'a', 'b', 0x00, 0x3F},
       "ab" + std::string(34, 'b'),
       36,
       5},
      {"copy from the current end", {0x01, 'a', 0x00, 0x20}, "a", 1, 4},
      {"copy from beyond the end", {0x01, 'a', 0xFF, 0xE0}, "a", 1, 4},
      {"ends inside a reference", {0x01, 'a', 0x00}, "a", 1, 3},
      {"ends inside the flags", {}, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = c.stream;
    if (c.produced == 2048) file.insert(file.end(), {0x00, 0x00, 0x00});  // must stay unread
    Bytes out(2048, 0xEE);
    size_t used = 99999;
    EXPECT_EQ(decompress_sector(out.data(), 2048, file.data(), file.size(), &used), c.produced);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.want.size())), c.want);
    if (c.produced == 2048) {
      EXPECT_EQ(static_cast<long>(used), c.consumed);
    }
  }
}

// The decoder against the stream's rules decoded one item at a time, the
// way they read, on streams of every kind: real ones (literals, copies that
// overlap and copies that do not) and random bytes, which end early at a
// copy from a place not yet made; also cut at every length near the fast
// part's edges. The bytes made, the count and the bytes read agree.
TEST_F(SectorCacheTest, DecompressSectorMatchesTheRules) {
  auto reference = [](Bytes& out, const Bytes& in, size_t* used) {
    int made = 0;
    size_t at = 0;
    while (made < 2048 && at < in.size()) {
      const int flags = in[at++];
      for (int bit = 0; bit < 8 && made < 2048; ++bit) {
        if (flags & (1 << bit)) {
          if (at >= in.size()) break;
          out[made++] = in[at++];
          continue;
        }
        if (in.size() - at < 2) {
          at = in.size();
          break;
        }
        const int from = in[at] * 8 + in[at + 1] / 32;
        int copy = in[at + 1] % 32 + 3;
        at += 2;
        if (from >= made) {
          *used = at;
          return made;
        }
        for (int k = 0; k < copy && made < 2048; ++k) out[made++] = out[from + k];
      }
    }
    *used = at;
    return made;
  };
  std::mt19937 rng(7);
  std::vector<Bytes> streams;
  const Bytes plain = varied_plain(5);
  const Bytes packed = authoring::pack_edic(plain);
  for (uint32_t sector = 0; sector < 5; ++sector) {
    uint64_t at = 0;
    for (int b = 0; b < 4; ++b) at |= uint64_t{packed[4 + 4 * sector + b]} << (8 * b);
    streams.emplace_back(packed.begin() + static_cast<long>(at), packed.end());
  }
  for (int i = 0; i < 200; ++i) {
    Bytes random(rng() % 3000);
    // Mostly literals, so that the copies find bytes before them.
    for (unsigned char& b : random)
      b = static_cast<unsigned char>(rng() % 4 ? rng() | 0xC0 : rng());
    streams.push_back(random);
  }
  const size_t whole = streams.size();
  for (size_t i = 0; i < 5; ++i) {
    for (size_t cut : {1u, 16u, 17u, 24u, 25u, 26u, 100u, 300u}) {
      if (cut < streams[i].size())
        streams.emplace_back(streams[i].begin(), streams[i].end() - static_cast<long>(cut));
    }
  }
  ASSERT_GT(streams.size(), whole);
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes want(2048, 0), got(2048, 0);
    size_t want_used = 0, got_used = 0;
    const int made = reference(want, streams[i], &want_used);
    ASSERT_EQ(decompress_sector(got.data(), 2048, streams[i].data(), streams[i].size(), &got_used),
              made);
    EXPECT_EQ(got_used, want_used);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + made, got.begin()));
    if (i < 5) {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + static_cast<long>(i) * 2048));
    }
  }
}

TEST_F(SectorCacheTest, PlainImages) {
  Bytes edix(4096, 7);
  std::memcpy(edix.data(), "EDIX", 4);
  struct Case {
    const char* name;
    Bytes image;
    int sectors;  // that read back as they are
  };
  const Case cases[] = {
      {"three bytes", {'E', 'D', 'I'}, 0},
      {"not EDIC", edix, 2},
      {"empty", {}, 0},
      {"partial last sector", Bytes(2048 + 100, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sector_cache_reset_for_test(session().book);
    sector_cache_init(session().book);
    captured_.err.clear();
    ASSERT_EQ(open_source(session().book, false,
                          write_real(std::string(c.name) + ".img", c.image).c_str()),
              0);
    EXPECT_FALSE(session().book.sector_reader.compressed);
    for (int s = 0; s < c.sectors; ++s)
      EXPECT_TRUE(std::equal(c.image.begin() + s * 2048, c.image.begin() + s * 2048 + 2048,
                             read(s).begin()));
    Bytes b(2048);
    EXPECT_EQ(read_sectors_cached(session().book, static_cast<uint32_t>(c.sectors), 1, b.data()),
              -1);
    EXPECT_EQ(read_sectors_cached(session().book, 0xFFFFFFFFu, 1, b.data()), -1);
    EXPECT_EQ(captured_.err, std::string(kReadError) + kReadError);
  }
}

TEST_F(SectorCacheTest, OpenFailures) {
  ASSERT_EQ(open_source(session().book, false, write_real("one.img", Bytes(2048, 1)).c_str()), 0);
  std::string missing = dir_.file("missing.img");
  EXPECT_EQ(open_source(session().book, false, missing.c_str()), -1);
  EXPECT_EQ(session().book.sector_reader.current_source, -1);
  EXPECT_EQ(session().book.sector_reader.source, nullptr) << "the previous image is closed";
  // The same name is tried afresh after a failure.
  ASSERT_TRUE(authoring::write_file(missing, Bytes(2048, 2)));
  EXPECT_EQ(open_source(session().book, false, missing.c_str()), 0);
  EXPECT_EQ(read(0), Bytes(2048, 2));
  // A drive that is not in the table.
  EXPECT_EQ(open_source(session().book, true, "5"), -1);
  EXPECT_EQ(captured_.err, "");
}

TEST_F(SectorCacheTest, CdromOpenTriesTheVolumeTableThreeTimes) {
  disc_as_drive_d(Bytes(10, 1));
  fail_reads("mem:d.img", 0, 2);
  EXPECT_EQ(open_source(session().book, true, "3"), 0);
  sector_cache_reset_for_test(session().book);
  sector_cache_init(session().book);
  fail_reads("mem:d.img", 0, 3);
  EXPECT_EQ(open_source(session().book, true, "3"), -1);
  EXPECT_EQ(session().book.sector_reader.current_source, -1);
  EXPECT_EQ(open_source(session().book, true, "3"), 0) << "tried again after the failure";
  EXPECT_EQ(captured_.err, "");
  // A disc without a volume table.
  drives_ = "E=" + write("plain.img", Bytes(200 * 2048, 0x40)) + ";";
  platform::mscdex_reset(drives_.c_str());
  EXPECT_EQ(open_source(session().book, true, "4"), -1);
}

TEST_F(SectorCacheTest, DeviceNamesAreHexadecimalDriveNumbers) {
  std::string image = write_real("k.img", authoring::make_disc({{"K", Bytes(1, 1)}}));
  std::string table = "K=" + image + ";A=" + image;
  platform::mscdex_reset(table.c_str());
  struct Case {
    const char* name;
    int16_t drive;
  };
  for (const Case& c :
       {Case{"a", 10}, Case{"A", 10}, Case{"0a", 10}, Case{"a:", 10}, Case{"", 0}, Case{"z", 0}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(open_source(session().book, true, c.name), 0);
    EXPECT_TRUE(session().book.sector_reader.is_device);
    EXPECT_EQ(session().book.sector_reader.drive, c.drive);
  }
}

TEST_F(SectorCacheTest, CdromReadErrorIsSilent) {
  disc_as_drive_d(Bytes(10, 1));
  ASSERT_EQ(open_source(session().book, true, "3"), 0);
  fail_reads("mem:d.img", 1);
  Bytes b(2048);
  EXPECT_EQ(read_sectors_cached(session().book, 115, 1, b.data()), -1);
  EXPECT_EQ(captured_.err, "");
  EXPECT_EQ(read_sectors_cached(session().book, 115, 1, b.data()), 0);
  EXPECT_EQ(read_sectors_cached(session().book, 116, 1, b.data()), -1)
      << "past the end of the disc";
  EXPECT_EQ(captured_.err, "");
  // A drive's failures are the caller's to judge (a disc spinning up, a
  // look for the volume table): they leave the exit status.
  EXPECT_EQ(platform::read_failures(), 0u);
  EXPECT_EQ(platform::exit_status_after_reads(0), 0);
}

TEST_F(SectorCacheTest, EvictsTheLeastRecentlyUsed) {
  disc_as_drive_d(Bytes(10, 1));
  ASSERT_EQ(open_source(session().book, true, "3"), 0);  // caches sector 113
  for (uint32_t s = 0; s < 16; ++s) read(s);
  EXPECT_FALSE(cached(113)) << "the 17th distinct sector evicts the oldest";
  // A hit moves sector 0 to the head; the next 15 misses take sectors 1 to 15.
  EXPECT_TRUE(cached(0));
  for (uint32_t s = 100; s < 115; ++s) read(s);
  EXPECT_TRUE(cached(0));
  EXPECT_FALSE(cached(1));
  EXPECT_FALSE(cached(15));
  EXPECT_EQ(session().book.sector_reader.cache.slot_count, 16);
}

TEST_F(SectorCacheTest, FailedMissLeavesTheCache) {
  disc_as_drive_d(Bytes(10, 1));
  ASSERT_EQ(open_source(session().book, true, "3"), 0);
  for (uint32_t s = 0; s < 16; ++s) read(s);
  EXPECT_FALSE(cached(50));  // a miss that fails
  EXPECT_TRUE(cached(0)) << "the least recently used slot kept its sector";
}

TEST_F(SectorCacheTest, FailedViewMissLeavesTheCacheAndTheView) {
  disc_as_drive_d(Bytes(10, 1));
  ASSERT_EQ(open_source(session().book, true, "3"), 0);
  const unsigned char*& view = session().book.disc_directory.block_buffer;  // the holder lives on
  ASSERT_EQ(read_sector_view(session().book, 113, &view), 0);
  const unsigned char* volume_table = view;
  const Bytes before(view, view + 2048);
  for (uint32_t s = 0; s < 15; ++s) read(s);
  fail_reads("mem:d.img", 1);
  EXPECT_EQ(read_sector_view(session().book, 50, &view), -1);
  EXPECT_EQ(view, volume_table) << "the view stays where it was";
  EXPECT_EQ(Bytes(view, view + 2048), before);
  EXPECT_TRUE(cached(113)) << "the least recently used slot kept its sector";
  EXPECT_EQ(captured_.err, "");
}

// The order of use against a model of it, for the slots of each source kind:
// random reads, through views and copies, of twice as many sectors as there
// are slots. Every read that the model calls a hit must not reach the
// source, every miss must, and every read gives the sector's bytes.
TEST_F(SectorCacheTest, LeastRecentlyUsedAgainstAModel) {
  struct Case {
    const char* name;
    bool device;
    int slots;
  };
  for (const Case& c :
       {Case{"CD-ROM drive", true, kCacheSlots}, Case{"image file", false, kFileCacheSlots}}) {
    SCOPED_TRACE(c.name);
    sector_cache_reset_for_test(session().book);
    sector_cache_init(session().book);
    const uint32_t sectors = 2 * static_cast<uint32_t>(c.slots);
    Bytes plain = varied_plain(sectors);
    for (uint32_t s = 0; s < sectors; ++s) plain[s * 2048 + 7] = static_cast<uint8_t>(s);
    std::string image;
    uint32_t first = 0;  // the sector of the disc where the data begins
    if (c.device) {
      drives_ = "";
      disc_as_drive_d(plain, "model.img");
      image = "mem:model.img";
      ASSERT_EQ(open_source(session().book, true, "3"), 0);
      ASSERT_EQ(select_disc_file(session().book, 1), 0);
      first = session().book.disc_directory.current_first_sector;
    } else {
      image = write("model.img", plain);
      ASSERT_EQ(open_source(session().book, false, image.c_str()), 0);
    }
    EXPECT_EQ(session().book.sector_reader.cache.slot_count, c.slots);
    sector_cache_forget_sectors(session().book);
    std::vector<uint32_t> model;  // most recently used first
    std::mt19937 rng(7);
    const unsigned char*& view = session().book.disc_directory.block_buffer;  // the holder lives on
    for (int i = 0; i < 20 * c.slots; ++i) {
      // Three in four from the first half, as many sectors as slots: hits and
      // misses both.
      const uint32_t s = rng() % 4 ? rng() % (sectors / 2) : rng() % sectors;
      auto at = std::find(model.begin(), model.end(), s);
      const bool hit = at != model.end();
      if (hit) model.erase(at);
      model.insert(model.begin(), s);
      if (model.size() > static_cast<size_t>(c.slots)) model.pop_back();
      const long reads = platform::memory_image_reads(image);
      Bytes b(2048);
      const unsigned char* got = b.data();
      if (i % 3 == 0) {
        ASSERT_EQ(read_sector_view(session().book, first + s, &view), 0);
        got = view;
      } else {
        ASSERT_EQ(read_sectors_cached(session().book, first + s, 1, b.data()), 0);
      }
      ASSERT_EQ(platform::memory_image_reads(image) == reads, hit)
          << "read " << i << ", sector " << s;
      ASSERT_TRUE(std::equal(got, got + 2048, plain.begin() + s * 2048)) << "sector " << s;
    }
  }
}

TEST_F(SectorCacheTest, SlotsByTheKindOfSource) {
  struct Case {
    const char* name;
    int failing_allocation;          // at start-up; 0 = none
    std::vector<const char*> opens;  // "drive", "image" or "edic", in turn
    int slots;
    bool growth_fails = false;  // an allocation of the file sources' slots fails
  };
  const Case cases[] = {
      {"a CD-ROM drive", 0, {"drive"}, kCacheSlots},
      {"a plain image", 0, {"image"}, kFileCacheSlots},
      {"an EDIC image", 0, {"edic"}, kEdicCacheSlots},
      {"a plain image, then an EDIC image", 0, {"image", "edic"}, kEdicCacheSlots},
      {"an EDIC image, then a plain image", 0, {"edic", "image"}, kEdicCacheSlots},
      {"a drive, then an image, then the drive", 0, {"drive", "image", "drive"}, kFileCacheSlots},
      {"an image after start-up ran short of memory", 9, {"image"}, 4},
      {"an image, the slots for files not allocated", 0, {"image", "edic"}, kCacheSlots, true},
  };
  disc_as_drive_d(Bytes(10, 1));
  const std::string plain = write("kind.img", varied_plain(3));
  const std::string edic = write("kind.edic", authoring::pack_edic(varied_plain(3)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sector_cache_reset_for_test(session().book);
    fail_allocation(c.failing_allocation);
    sector_cache_init(session().book);
    // The names registered first, so that the countdown reaches the slots.
    source_id_of(session().book, plain.c_str());
    source_id_of(session().book, edic.c_str());
    fail_allocation(c.growth_fails ? 2 : 0);
    for (const char* kind : c.opens) {
      const std::string what = kind;
      ASSERT_EQ(what == "drive"
                    ? open_source(session().book, true, "3")
                    : open_source(session().book, false, (what == "image" ? plain : edic).c_str()),
                0);
      read(0);
    }
    EXPECT_EQ(session().book.sector_reader.cache.slot_count, c.slots);
    int listed = 0;
    for (CacheSlot* s = session().book.sector_reader.cache.head; s; s = s->older) ++listed;
    EXPECT_EQ(listed, c.slots);
  }
}

// A view hands out the cached bytes themselves: a hit gives the same
// address. Its bytes stay as they were while other reads take every slot;
// read again, the sector gives the same bytes.
TEST_F(SectorCacheTest, AViewStaysWhileOtherReadsTakeItsSlot) {
  Bytes plain = varied_plain(kFileCacheSlots + 40);
  const std::string image = write("view.img", plain);
  ASSERT_EQ(open_source(session().book, false, image.c_str()), 0);
  const unsigned char*& view = session().book.disc_directory.block_buffer;  // the holder lives on
  ASSERT_EQ(read_sector_view(session().book, 11, &view), 0);
  const unsigned char* first = view;
  ASSERT_EQ(read_sector_view(session().book, 12, &view), 0);
  ASSERT_EQ(read_sector_view(session().book, 11, &view), 0);
  EXPECT_EQ(view, first) << "a hit is not copied";
  const long reads = platform::memory_image_reads(image);
  for (uint32_t s = 20; s < 20 + kFileCacheSlots + 10; ++s) read(s);
  EXPECT_EQ(platform::memory_image_reads(image), reads + kFileCacheSlots + 10);
  EXPECT_TRUE(std::equal(view, view + 2048, plain.begin() + 11 * 2048))
      << "its slot was taken, its bytes moved aside";
  for (uint32_t s = 20; s < 20 + kFileCacheSlots + 10; ++s) read(s);
  EXPECT_TRUE(std::equal(view, view + 2048, plain.begin() + 11 * 2048));
  ASSERT_EQ(read_sector_view(session().book, 11, &view), 0);
  EXPECT_TRUE(std::equal(view, view + 2048, plain.begin() + 11 * 2048));
  // The reset points the view at bytes that outlive the slots.
  sector_cache_reset_for_test(session().book);
  EXPECT_EQ(view, session().book.sector_reader.cache.held);
}

// A plain image file is read in place: a view points into its mapping and
// stays readable when the file shrinks under it (its bytes then read as
// zeros) and when another source is opened (its bytes move aside); sectors
// past the new end fail as reads of a short file.
TEST_F(SectorCacheTest, AMappedImageIsReadInPlace) {
  const Bytes plain = varied_plain(8);
  const std::string path = write_real("mapped.img", plain);
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  const unsigned char*& view = session().book.disc_directory.block_buffer;
  ASSERT_EQ(read_sector_view(session().book, 5, &view), 0);
  EXPECT_TRUE(session().book.sector_reader.source->maps(view));
  EXPECT_TRUE(std::equal(view, view + 2048, plain.begin() + 5 * 2048));
  EXPECT_TRUE(std::equal(plain.begin() + 3 * 2048, plain.begin() + 4 * 2048, read(3).begin()));

  ASSERT_EQ(::truncate(path.c_str(), 2 * 2048), 0);
  EXPECT_EQ(std::count(view, view + 2048, 0), 2048);
  Bytes b(2048);
  EXPECT_EQ(read_sectors_cached(session().book, 5, 1, b.data()), -1);
  EXPECT_EQ(read_sector_view(session().book, 6, &view), -1);
  EXPECT_EQ(captured_.err, std::string(kReadError) + kReadError);
  EXPECT_TRUE(std::equal(plain.begin() + 2048, plain.begin() + 2 * 2048, read(1).begin()));

  const std::string second = write_real("second.img", plain);
  ASSERT_EQ(open_source(session().book, false, second.c_str()), 0);
  ASSERT_EQ(read_sector_view(session().book, 7, &view), 0);
  ASSERT_TRUE(session().book.sector_reader.source->maps(view));
  ASSERT_EQ(open_source(session().book, false, path.c_str()), 0);
  EXPECT_EQ(view, session().book.sector_reader.cache.held);
  EXPECT_TRUE(std::equal(view, view + 2048, plain.begin() + 7 * 2048));
}

TEST_F(SectorCacheTest, SameSectorOfTwoSourcesTakesTwoSlots) {
  Bytes first(2048, 'F'), second(2048, 'S');
  disc_as_drive_d(first, "d.img");
  drives_ += "E=" + write("e.img", authoring::make_disc({{"DATA", second}})) + ";";
  platform::mscdex_reset(drives_.c_str());
  ASSERT_EQ(open_source(session().book, true, "3"), 0);
  Bytes d_data = read(115);
  ASSERT_EQ(open_source(session().book, true, "4"), 0);
  Bytes e_data = read(115);
  EXPECT_EQ(d_data, first);
  EXPECT_EQ(e_data, second);
  fail_reads("mem:d.img", 0, 1000);
  fail_reads("mem:e.img", 0, 1000);
  ASSERT_EQ(open_source(session().book, true, "3"), 0) << "its volume table is still cached";
  EXPECT_EQ(read(115), first);
  ASSERT_EQ(open_source(session().book, true, "4"), 0);
  EXPECT_EQ(read(115), second);
}

TEST_F(SectorCacheTest, ReopeningTheCurrentSourceDoesNothing) {
  disc_as_drive_d(Bytes(3 * 2048, 1));
  ASSERT_EQ(open_source(session().book, true, "3"), 0);
  ASSERT_EQ(select_disc_file(session().book, 1), 0);
  uint32_t first = session().book.disc_directory.current_first_sector;
  fail_reads("mem:d.img", 0, 1000);
  EXPECT_EQ(open_source(session().book, true, "3"), 0);
  fail_reads("mem:d.img", 0);
  EXPECT_EQ(session().book.disc_directory.current_first_sector, first)
      << "the current disc file stays";
  std::string image = write("p.img", Bytes(2048, 9));
  ASSERT_EQ(open_source(session().book, false, image.c_str()), 0);
  EXPECT_EQ(session().book.disc_directory.current_first_sector, 0u)
      << "a different source is the whole file";
  platform::SectorSource* file = session().book.sector_reader.source.get();
  EXPECT_EQ(open_source(session().book, false, image.c_str()), 0);
  EXPECT_EQ(session().book.sector_reader.source.get(), file) << "not reopened";
}

TEST_F(SectorCacheTest, FewerSlotsWhenAllocationFails) {
  struct Case {
    int failing_allocation;  // each slot takes two
    int slots;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{5, 2}, Case{32, 15}, Case{0, 16}}) {
    SCOPED_TRACE(c.failing_allocation);
    sector_cache_reset_for_test(session().book);
    fail_allocation(c.failing_allocation);
    sector_cache_init(session().book);
    fail_allocation(0);
    EXPECT_EQ(session().book.sector_reader.cache.slot_count, c.slots);
    Bytes plain = varied_plain(20);
    ASSERT_EQ(open_source(session().book, false, write("s.img", plain).c_str()), 0);
    for (int round = 0; round < 2; ++round)
      for (uint32_t s = 0; s < 20; s += 3) {
        Bytes got = read(s);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + s * 2048));
      }
  }
}

TEST_F(SectorCacheTest, RegistryAllocationFailureIsSaidAndFailsTheOpen) {
  // The record, then the copy of the name: each failure is said, the name
  // gets no id, and opening it fails with no source current.
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    captured_.err.clear();
    fail_allocation(n);
    EXPECT_EQ(source_id_of(session().book, "new name"), -1);
    fail_allocation(n);
    EXPECT_EQ(open_source(session().book, false, "new name"), -1);
    platform::out_flush();
    EXPECT_EQ(captured_.err,
              "dic: Name ID struct memory alloc error\n"
              "dic: Name ID struct memory alloc error\n");
    EXPECT_EQ(session().book.sector_reader.current_source, -1);
    EXPECT_EQ(session().book.sector_reader.names, nullptr);
  }
  // Memory back, the name gets the first id.
  EXPECT_EQ(source_id_of(session().book, "new name"), 0);
}

}  // namespace
}  // namespace dic
