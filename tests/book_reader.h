// A tiny reader of built books for the authoring tests, written from the
// book layout and independent of the writer: big-endian and BCD numbers,
// index-table entries, text words.
#ifndef DIC_TESTS_BOOK_READER_H_
#define DIC_TESTS_BOOK_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "authoring/book_writer.h"

namespace testing_support {

struct BookReader {
  const std::vector<uint8_t>& b;
  uint32_t be16(size_t at) const { return b.at(at) << 8 | b.at(at + 1); }
  uint32_t be32(size_t at) const { return be16(at) << 16 | be16(at + 2); }
  uint32_t bcd(size_t at, unsigned n) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v * 100 + (b.at(at + i) >> 4) * 10 + (b.at(at + i) & 15);
    return v;
  }
  // Byte offset of a text position.
  static size_t at(authoring::Position p) { return (p.block - 1) * 2048 + p.offset; }
  // Entry k of the index table that starts at byte table_at.
  struct Entry {
    uint8_t type, s1, s2, s3;
    uint32_t start, count;
  };
  Entry entry(size_t table_at, int k) const {
    const size_t e = table_at + 16 + 16 * k;
    return Entry{b.at(e), b.at(e + 11), b.at(e + 12), b.at(e + 13), be32(e + 2), be32(e + 6)};
  }
  // Words of a text from a byte offset up to (not including) the word 0000h.
  std::vector<uint16_t> words(size_t from, size_t max = 64) const {
    std::vector<uint16_t> w;
    for (size_t i = from; w.size() < max && be16(i) != 0; i += 2) w.push_back(static_cast<uint16_t>(be16(i)));
    return w;
  }
  // Exactly n words from a byte offset.
  std::vector<uint16_t> words_n(size_t at, size_t n) const {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<uint16_t>(be16(at + 2 * i)));
    return w;
  }
};

}  // namespace testing_support

#endif  // DIC_TESTS_BOOK_READER_H_
