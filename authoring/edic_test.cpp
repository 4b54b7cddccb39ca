#include "authoring/edic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace authoring {
namespace {

constexpr int kSector = 2048;
using Sector = std::vector<uint8_t>;

// A decoder written from the stream layout alone: a flag byte per eight items
// (bit 0 first), 1 = literal, 0 = B1 B2 copying (B2 & 31) + 3 bytes from the
// absolute position B1 * 8 + B2 / 32. Returns the sector, or nothing when the
// stream is short or refers to bytes not yet produced; used counts the bytes read.
std::optional<Sector> unpack(const std::vector<uint8_t>& in, size_t* used = nullptr) {
  Sector out;
  size_t i = 0;
  while (out.size() < kSector) {
    if (i >= in.size()) return std::nullopt;
    unsigned flags = in[i++];
    for (int bit = 0; bit < 8 && out.size() < kSector; ++bit) {
      if (flags >> bit & 1) {
        if (i >= in.size()) return std::nullopt;
        out.push_back(in[i++]);
      } else {
        if (i + 1 >= in.size()) return std::nullopt;
        size_t from = in[i] * 8u + in[i + 1] / 32u;
        size_t n = (in[i + 1] & 31u) + 3;
        i += 2;
        if (from >= out.size()) return std::nullopt;
        for (size_t c = 0; c < n && out.size() < kSector; ++c) out.push_back(out[from + c]);
      }
    }
  }
  if (used) *used = i;
  return out;
}

// The longest match (at most 34, or up to the sector end) at p from any
// earlier position, by trying them all.
int longest_match(const Sector& s, int p, int* from) {
  int best = 0;
  int limit = std::min(34, kSector - p);
  for (int q = 0; q < p; ++q) {
    int n = 0;
    while (n < limit && s[q + n] == s[p + n]) ++n;
    if (n > best) best = n, *from = q;
  }
  return best;
}

// A greedy packer: the longest match at each position, else a literal.
std::vector<uint8_t> pack_greedy(const Sector& s) {
  std::vector<uint8_t> out;
  size_t flag_at = 0;
  int items = 0;
  for (int p = 0; p < kSector;) {
    if (items % 8 == 0) {
      flag_at = out.size();
      out.push_back(0);
    }
    int from = 0;
    int n = longest_match(s, p, &from);
    bool to_end = n == kSector - p;
    if (n >= 3 || (n > 0 && to_end)) {
      int length = std::max(n, 3);
      out.push_back(static_cast<uint8_t>(from >> 3));
      out.push_back(static_cast<uint8_t>((from & 7) << 5 | (length - 3)));
      p += n;
    } else {
      out[flag_at] |= static_cast<uint8_t>(1 << items % 8);
      out.push_back(s[p++]);
    }
    ++items;
  }
  return out;
}

// The smallest stream size by another formulation: the fewest item bytes for
// each number of items, plus one flag byte per eight items.
size_t optimal_size(const Sector& s) {
  const int n = kSector;
  std::vector<int> reach(n);
  for (int p = 0; p < n; ++p) {
    int from = 0;
    int m = longest_match(s, p, &from);
    reach[p] = m >= 3 ? p + m : (m > 0 && m == n - p ? n : -1);
  }
  const uint16_t kInf = 0xFFFF;
  std::vector<uint16_t> f(static_cast<size_t>(n + 1) * (n + 1), kInf);
  auto at = [&](int p, int j) -> uint16_t& { return f[static_cast<size_t>(p) * (n + 1) + j]; };
  at(0, 0) = 0;
  for (int p = 0; p < n; ++p) {
    for (int j = 0; j <= p; ++j) {
      uint16_t c = at(p, j);
      if (c == kInf) continue;
      at(p + 1, j + 1) = std::min<uint16_t>(at(p + 1, j + 1), c + 1);
      if (reach[p] < 0) continue;
      int first = reach[p] == n && reach[p] - p < 3 ? n : p + 3;
      for (int t = first; t <= reach[p]; ++t)
        at(t, j + 1) = std::min<uint16_t>(at(t, j + 1), c + 2);
    }
  }
  size_t best = SIZE_MAX;
  for (int j = 1; j <= n; ++j)
    if (at(n, j) != kInf) best = std::min(best, at(n, j) + static_cast<size_t>((j + 7) / 8));
  return best;
}

struct SectorCase {
  const char* name;
  Sector data;
};

std::vector<SectorCase> varied_sectors() {
  std::mt19937 rng(2024);
  std::vector<SectorCase> cases;
  cases.push_back({"zeros", Sector(kSector, 0)});
  Sector random(kSector);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  cases.push_back({"random", random});
  Sector period(kSector);
  for (int i = 0; i < kSector; ++i) period[i] = static_cast<uint8_t>("abcdefg"[i % 7]);
  cases.push_back({"period 7", period});
  Sector pairs(kSector);
  for (int i = 0; i < kSector; ++i)
    pairs[i] = static_cast<uint8_t>(i % 2 ? 0x21 : 0x30 + (i / 64) % 8);
  cases.push_back({"kana-like pairs", pairs});
  std::string text;
  const char* words[] = {"the ",   "dictionary ", "of ",        "words ", "search ",  "index ",
                         "entry ", "a ",          "reference ", "kanji ", "reading ", "meaning\n"};
  while (text.size() < kSector) text += words[rng() % 12];
  cases.push_back({"text", Sector(text.begin(), text.begin() + kSector)});
  Sector records(kSector, 0);
  for (int r = 0; r < kSector / 16; ++r) {
    records[r * 16] = static_cast<uint8_t>(0x30 + r % 10);
    records[r * 16 + 1] = static_cast<uint8_t>(0x24);
    records[r * 16 + 2] = static_cast<uint8_t>(0x22 + r % 40);
    records[r * 16 + 12] = static_cast<uint8_t>(r >> 4);
    records[r * 16 + 13] = static_cast<uint8_t>(r);
  }
  cases.push_back({"index records", records});
  Sector half(kSector, 0);
  for (int i = kSector / 2; i < kSector; ++i) half[i] = static_cast<uint8_t>(rng());
  cases.push_back({"zeros then random", half});
  Sector tail = random;
  tail[kSector - 2] = tail[10];
  tail[kSector - 1] = tail[11];
  cases.push_back({"random, last two bytes seen before", tail});
  Sector one(kSector, 0);
  one[kSector - 1] = 1;
  cases.push_back({"zeros and a final 1", one});
  return cases;
}

TEST(EdicCompress, UnpacksExactlyAndBeatsGreedy) {
  for (const SectorCase& c : varied_sectors()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream = compress_sector(c.data.data());
    size_t used = 0;
    std::optional<Sector> back = unpack(stream, &used);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.data);
    EXPECT_EQ(used, stream.size()) << "the stream ends with the 2048th byte";
    EXPECT_LE(stream.size(), pack_greedy(c.data).size());
  }
}

TEST(EdicCompress, KnownSizes) {
  // Sizes worked out by hand from the stream layout.
  struct Case {
    const char* name;
    Sector data;
    size_t size;
  };
  Sector zeros(kSector, 0);
  // Zeros: one literal, then 61 copies for the other 2047 bytes (the last
  // cut at the end): 62 items, so 8 flag bytes + 1 + 122.
  std::mt19937 rng(7);
  Sector random(kSector);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  Case cases[] = {
      {"zeros", zeros, 8 + 1 + 122},
      // Incompressible: 2048 literals and 256 flag bytes (a chance match of 3
      // saves nothing against a flag byte it may add).
      {"random", random, 2048 + 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_sector(c.data.data()).size(), c.size);
  }
}

TEST(EdicCompress, MatchesAnExhaustiveOptimum) {
  std::vector<SectorCase> cases = varied_sectors();
  for (const char* name : {"text", "index records", "random, last two bytes seen before"}) {
    auto c = std::find_if(cases.begin(), cases.end(),
                          [&](const SectorCase& s) { return !std::strcmp(s.name, name); });
    ASSERT_NE(c, cases.end());
    SCOPED_TRACE(name);
    EXPECT_EQ(compress_sector(c->data.data()).size(), optimal_size(c->data));
  }
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

TEST(EdicPack, LayoutTablesAndPadding) {
  struct Case {
    size_t plain_bytes;
    size_t sectors;
    size_t tables;
  };
  const Case cases[] = {{0, 0, 0},
                        {1, 1, 1},
                        {2048, 1, 1},
                        {2049, 2, 1},
                        {256 * 2048, 256, 1},
                        {256 * 2048 + 5, 257, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain_bytes);
    std::vector<uint8_t> plain(c.plain_bytes);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 / 2048 + i % 3);
    std::vector<uint8_t> image = pack_edic(plain);
    ASSERT_GE(image.size(), 4u + 1024 * c.tables);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "EDIC");
    size_t data_start = 4 + 1024 * c.tables;
    for (size_t k = 0; k < c.tables * 256; ++k) {
      uint32_t offset = le32(image, 4 + 4 * k);
      if (k >= c.sectors) {
        EXPECT_EQ(offset, 0u) << "entry " << k;
        continue;
      }
      ASSERT_GE(offset, data_start);
      ASSERT_LT(offset, image.size());
      std::optional<Sector> s = unpack(std::vector<uint8_t>(image.begin() + offset, image.end()));
      ASSERT_TRUE(s.has_value()) << "sector " << k;
      Sector want(kSector, 0);
      size_t at = k * kSector;
      std::copy(plain.begin() + at, plain.begin() + std::min(at + kSector, plain.size()),
                want.begin());
      EXPECT_EQ(*s, want) << "sector " << k;
    }
  }
}

// The streamed packer writes what the in-memory one gives, for images that
// end inside a sector, on a group's edge and past a batch of groups, and
// fails on a plain image shorter than the size it was told.
TEST(EdicPack, FileStreamWritesTheSameImage) {
  std::mt19937 rng(11);
  const size_t sizes[] = {0, 1, 2048, 256 * 2048, 256 * 2048 + 5, 2048 * 2048 + 3000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> plain(size);
    for (size_t i = 0; i < size; ++i)
      plain[i] = static_cast<uint8_t>(i / 2048 % 3 == 0 ? rng() : "edic "[i % 5] + i / 4096);
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    if (size > 0) {
      ASSERT_EQ(std::fwrite(plain.data(), 1, size, in), size);
    }
    std::rewind(in);
    uint64_t last_done = 0, last_total = 1;
    EXPECT_EQ(pack_edic_file(in, size, out,
                             [&](uint64_t done, uint64_t total) {
                               EXPECT_GT(done, last_done);
                               last_done = done, last_total = total;
                             }),
              PackStatus::ok);
    if (size > 0) {
      EXPECT_EQ(last_done, last_total);
    }
    std::vector<uint8_t> written(static_cast<size_t>(std::ftell(out)));
    std::rewind(out);
    ASSERT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
    EXPECT_EQ(written, pack_edic(plain));

    if (size > 0) {
      std::rewind(in);
      std::rewind(out);
      EXPECT_EQ(pack_edic_file(in, size + 1, out), PackStatus::read_failed);
    }
    std::fclose(in);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace authoring
