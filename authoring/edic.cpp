// The "EDIC" packer: an optimal LZSS parse of every sector and the offset
// tables that locate the streams.
#include "authoring/edic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace authoring {
namespace {

constexpr int kSector = 2048;
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 34;

// For each position p, the longest prefix of the rest of the sector (at most
// kMaxCopy bytes) that also starts at an earlier position, and that position.
// Suffixes are sorted by their first kMaxCopy bytes; the best earlier match of
// a suffix is one of its nearest neighbours in that order that start earlier.
struct Matches {
  std::array<uint8_t, kSector> length{};
  std::array<uint16_t, kSector> from{};
};

int common_prefix(const uint8_t* s, int a, int b, int limit) {
  int n = 0;
  while (n < limit && s[a + n] == s[b + n]) ++n;
  return n;
}

void find_matches(const uint8_t* s, Matches& m) {
  auto cap = [](int p) { return std::min(kMaxCopy, kSector - p); };
  // First by the big-endian value of the next eight bytes (zeros past the
  // end, which keeps the order of a shorter prefix), then by the whole
  // capped suffix within runs of equal values.
  std::array<uint64_t, kSector> key;
  std::array<uint16_t, kSector> order;
  for (int p = 0; p < kSector; ++p) {
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = k << 8 | (p + i < kSector ? s[p + i] : 0);
    key[p] = k;
    order[p] = static_cast<uint16_t>(p);
  }
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return key[a] < key[b]; });
  auto suffix_less = [&](uint16_t a, uint16_t b) {
    int ca = cap(a), cb = cap(b);
    int c = std::memcmp(s + a, s + b, static_cast<size_t>(std::min(ca, cb)));
    return c != 0 ? c < 0 : ca < cb;
  };
  for (int i = 0; i < kSector;) {
    int j = i + 1;
    while (j < kSector && key[order[j]] == key[order[i]]) ++j;
    if (j - i > 1) std::sort(order.begin() + i, order.begin() + j, suffix_less);
    i = j;
  }
  // Nearest earlier-starting neighbours on each side, by a stack pass each way.
  std::array<int, kSector> left, right;
  std::array<int, kSector> stack;
  int top = 0;
  for (int i = 0; i < kSector; ++i) {
    while (top > 0 && order[stack[top - 1]] > order[i]) --top;
    left[i] = top > 0 ? stack[top - 1] : -1;
    stack[top++] = i;
  }
  top = 0;
  for (int i = kSector - 1; i >= 0; --i) {
    while (top > 0 && order[stack[top - 1]] > order[i]) --top;
    right[i] = top > 0 ? stack[top - 1] : -1;
    stack[top++] = i;
  }
  for (int i = 0; i < kSector; ++i) {
    int p = order[i];
    int best = 0, from = 0;
    for (int side : {left[i], right[i]}) {
      if (side < 0) continue;
      int q = order[side];
      int n = common_prefix(s, q, p, cap(p));
      if (n > best) best = n, from = q;
    }
    m.length[p] = static_cast<uint8_t>(best);
    m.from[p] = static_cast<uint16_t>(from);
  }
}

}  // namespace

// A stream is a sequence of items (a literal: 1 byte; a copy: 2 bytes) with
// one flag byte before every eight. The parse minimises the total over
// states (position, items already in the current group of eight), from the
// end of the sector backwards: cost[p][k] is the fewest bytes that produce
// bytes p..2047 when k items of the current group are used.
std::vector<uint8_t> compress_sector(const uint8_t* sector) {
  Matches m;
  find_matches(sector, m);

  // The copy targets from p: positions p + 3 to p + length, or only the
  // sector end for a match of 1 or 2 bytes that reaches it (a copy of 3 cut
  // there); none when first > last.
  auto targets = [&](int p, int* first, int* last) {
    int length = m.length[p];
    *first = 1;
    *last = 0;
    if (length >= kMinCopy)
      *first = p + kMinCopy, *last = p + length;
    else if (length > 0 && length == kSector - p)
      *first = *last = kSector;
  };
  constexpr uint16_t kNone = 0xFFFF;
  std::vector<std::array<uint16_t, 8>> cost(kSector + 1);
  cost[kSector].fill(0);
  for (int p = kSector - 1; p >= 0; --p) {
    // Fewest bytes after a copy from p, for each group state after the copy.
    std::array<uint16_t, 8> after;
    after.fill(kNone);
    int first, last;
    targets(p, &first, &last);
    for (int t = first; t <= last; ++t)
      for (int k = 0; k < 8; ++k) after[k] = std::min(after[k], cost[t][k]);
    for (int k = 0; k < 8; ++k) {
      int nk = (k + 1) & 7;
      int flag = k == 0 ? 1 : 0;
      int literal = flag + 1 + cost[p + 1][nk];
      int copy = after[nk] == kNone ? literal : flag + 2 + after[nk];
      cost[p][k] = static_cast<uint16_t>(std::min(literal, copy));
    }
  }

  // Walk the cheapest path from the start, finding each copy's target again.
  std::vector<uint8_t> out;
  out.reserve(cost[0][0]);
  size_t flag_at = 0;
  int k = 0;
  for (int p = 0; p < kSector;) {
    int nk = (k + 1) & 7;
    int flag = k == 0 ? 1 : 0;
    if (flag) {
      flag_at = out.size();
      out.push_back(0);
    }
    int first, last, t = -1;
    targets(p, &first, &last);
    for (int c = last; c >= first && t < 0; --c)
      if (flag + 2 + cost[c][nk] == cost[p][k]) t = c;
    if (t < 0) {
      out[flag_at] = static_cast<uint8_t>(out[flag_at] | (1 << k));
      out.push_back(sector[p]);
      p += 1;
    } else {
      int length = std::max(kMinCopy, t - p);
      int from = m.from[p];
      out.push_back(static_cast<uint8_t>(from >> 3));
      out.push_back(static_cast<uint8_t>((from & 7) << 5 | (length - kMinCopy)));
      p = t;
    }
    k = nk;
  }
  return out;
}

// Layout of an "EDIC" image (little-endian numbers):
//   offset 0             4 bytes     "EDIC"
//   offset 4 + 1024 * g  1024 bytes  offset table of sectors 256g..256g+255:
//                                    the file offset of each sector's
//                                    stream, 0 for a sector not stored
//   after the tables                 the streams, sector by sector
namespace {

constexpr size_t kGroup = 256;
constexpr size_t kTable = 4 * kGroup;
// Sectors compressed at once: a few groups, shared among the threads.
constexpr size_t kBatchGroups = 8;
constexpr size_t kBatch = kBatchGroups * kGroup;

// The streams of count sectors at plain (the last one padded with zeros when
// bytes ends inside it), compressed on up to eight threads.
void compress_batch(const uint8_t* plain, size_t bytes, size_t count,
                    std::vector<std::vector<uint8_t>>& streams) {
  streams.assign(count, {});
  std::atomic<size_t> next{0};
  auto work = [&] {
    uint8_t padded[kSector];
    for (size_t i; (i = next++) < count;) {
      const size_t at = i * kSector;
      const size_t have = std::min<size_t>(kSector, bytes - at);
      const uint8_t* sector = plain + at;
      if (have < kSector) {
        std::memcpy(padded, sector, have);
        std::memset(padded + have, 0, kSector - have);
        sector = padded;
      }
      streams[i] = compress_sector(sector);
    }
  };
  const size_t threads =
      std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (count + 63) / 64});
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: the ones started and this one do the work.
  }
  work();
  for (std::thread& t : pool) t.join();
}

void put_le32(uint8_t* p, uint64_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace

std::vector<uint8_t> pack_edic(const std::vector<uint8_t>& plain) {
  const size_t sectors = (plain.size() + kSector - 1) / kSector;
  const size_t groups = (sectors + kGroup - 1) / kGroup;
  std::vector<uint8_t> image = {'E', 'D', 'I', 'C'};
  image.resize(4 + kTable * groups, 0);
  std::vector<std::vector<uint8_t>> streams;
  for (size_t first = 0; first < sectors; first += kBatch) {
    const size_t count = std::min(kBatch, sectors - first);
    compress_batch(plain.data() + first * kSector, plain.size() - first * kSector, count, streams);
    for (size_t i = 0; i < count; ++i) {
      const uint64_t offset = image.size();
      if (offset > 0xFFFFFFFFu) return {};
      put_le32(image.data() + 4 + 4 * (first + i), offset);
      image.insert(image.end(), streams[i].begin(), streams[i].end());
    }
  }
  return image;
}

PackStatus pack_edic_file(std::FILE* in, uint64_t size, std::FILE* out,
                          const std::function<void(uint64_t, uint64_t)>& progress) {
  const uint64_t sectors = (size + kSector - 1) / kSector;
  const uint64_t groups = (sectors + kGroup - 1) / kGroup;
  // The magic and the tables as zeros; each group's table is filled in once
  // its streams are written.
  uint64_t offset = 4 + kTable * groups;
  if (offset > 0xFFFFFFFFu) return PackStatus::too_large;
  static const uint8_t zeros[kTable] = {};
  if (std::fwrite("EDIC", 1, 4, out) != 4) return PackStatus::write_failed;
  for (uint64_t g = 0; g < groups; ++g)
    if (std::fwrite(zeros, 1, kTable, out) != kTable) return PackStatus::write_failed;
  std::vector<uint8_t> plain(kBatch * kSector);
  std::vector<std::vector<uint8_t>> streams;
  uint8_t table[kTable];
  for (uint64_t first = 0; first < sectors; first += kBatch) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBatch, sectors - first));
    const size_t bytes =
        static_cast<size_t>(std::min<uint64_t>(count * kSector, size - first * kSector));
    if (std::fread(plain.data(), 1, bytes, in) != bytes) return PackStatus::read_failed;
    compress_batch(plain.data(), bytes, count, streams);
    for (size_t g = 0; g < count; g += kGroup) {
      std::memset(table, 0, sizeof table);
      for (size_t i = g; i < std::min(count, g + kGroup); ++i) {
        if (offset > 0xFFFFFFFFu) return PackStatus::too_large;
        put_le32(table + 4 * (i - g), offset);
        const std::vector<uint8_t>& s = streams[i];
        if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) return PackStatus::write_failed;
        offset += s.size();
      }
      const uint64_t group = (first + g) / kGroup;
      if (fseeko(out, static_cast<off_t>(4 + kTable * group), SEEK_SET) != 0 ||
          std::fwrite(table, 1, kTable, out) != kTable || fseeko(out, 0, SEEK_END) != 0)
        return PackStatus::write_failed;
    }
    if (progress) progress(first + count, sectors);
  }
  return PackStatus::ok;
}

}  // namespace authoring
