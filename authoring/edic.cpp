// The "EDIC" packer: an optimal LZSS parse of every sector and the offset
// tables that locate the streams.
#include "authoring/edic.h"

#include <algorithm>
#include <array>
#include <cstring>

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
std::vector<uint8_t> pack_edic(const std::vector<uint8_t>& plain) {
  size_t sectors = (plain.size() + kSector - 1) / kSector;
  size_t groups = (sectors + 255) / 256;
  std::vector<uint8_t> image = {'E', 'D', 'I', 'C'};
  image.resize(4 + 1024 * groups, 0);
  uint8_t padded[kSector];
  for (size_t i = 0; i < sectors; ++i) {
    size_t at = i * kSector;
    size_t have = std::min<size_t>(kSector, plain.size() - at);
    std::memcpy(padded, plain.data() + at, have);
    std::memset(padded + have, 0, kSector - have);
    std::vector<uint8_t> stream = compress_sector(padded);
    uint64_t offset = image.size();
    if (offset > 0xFFFFFFFFu) return {};
    uint8_t* entry = image.data() + 4 + 4 * i;
    for (int b = 0; b < 4; ++b) entry[b] = static_cast<uint8_t>(offset >> (8 * b));
    image.insert(image.end(), stream.begin(), stream.end());
  }
  return image;
}

}  // namespace authoring
