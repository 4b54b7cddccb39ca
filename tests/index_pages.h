// Index pages and book images written by hand, byte by byte from the page
// layout, for the tests and the fuzz target of the index search. Nothing here
// shares code with the reader or the book writer: keys are given as JIS
// codes, and every page is laid out in the order of its bytes.
#ifndef DIC_TESTS_INDEX_PAGES_H_
#define DIC_TESTS_INDEX_PAGES_H_

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// The JIS bytes of codes, high byte first.
inline Bytes jis(std::initializer_list<uint16_t> codes) {
  Bytes b;
  for (uint16_t c : codes) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  return b;
}

// The JIS bytes of ASCII letters and digits in their full-width forms:
// ａ-ｚ are 2361h-237Ah, Ａ-Ｚ 2341h-235Ah, ０-９ 2330h-2339h.
inline Bytes wide(const std::string& ascii) {
  Bytes b;
  for (char c : ascii) {
    uint16_t code;
    if (c >= 'a' && c <= 'z')
      code = static_cast<uint16_t>(0x2361 + (c - 'a'));
    else if (c >= 'A' && c <= 'Z')
      code = static_cast<uint16_t>(0x2341 + (c - 'A'));
    else if (c >= '0' && c <= '9')
      code = static_cast<uint16_t>(0x2330 + (c - '0'));
    else
      throw std::invalid_argument("wide: letters and digits only");
    b.push_back(static_cast<uint8_t>(code >> 8));
    b.push_back(static_cast<uint8_t>(code));
  }
  return b;
}

// Page flags.
constexpr uint8_t kLeaf = 0x80;
constexpr uint8_t kFirst = 0x40;
constexpr uint8_t kLast = 0x20;
constexpr uint8_t kKinds = 0x10;

// One index page: the header (flags, key length L, entry count), then the
// entries in the order they are added. bytes() pads the page to 2048 bytes.
class Page {
 public:
  Page(uint8_t flags, uint8_t key_length, uint16_t count) : key_length_(key_length) {
    b_ = {flags, key_length, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  }
  Page& u8(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Page& be16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Page& be32(uint32_t v) {
    return be16(static_cast<uint16_t>(v >> 16)).be16(static_cast<uint16_t>(v));
  }
  Page& raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // A position: block (4), offset (2).
  Page& pos(uint32_t block, uint16_t offset) { return be32(block).be16(offset); }
  // A 12-byte tail: the position and a second one.
  Page& pos12(uint32_t block, uint16_t offset) { return pos(block, offset).pos(1, 0); }
  Page& tail(int length, uint32_t block, uint16_t offset) {
    return length == 12 ? pos12(block, offset) : pos(block, offset);
  }
  // The key padded with zero bytes to L.
  Page& padded(const Bytes& key) {
    Bytes k = key;
    k.resize(key_length_, 0);
    return raw(k);
  }
  // Upper page entry: key (L), child block (4).
  Page& child(const Bytes& key, uint32_t block) { return padded(key).be32(block); }
  // Fixed leaf entry: key (L), position (6).
  Page& fixed(const Bytes& key, uint32_t block, uint16_t offset) {
    return padded(key).pos(block, offset);
  }
  // Variable leaf entry: k, key, tail.
  Page& variable(const Bytes& key, uint32_t block, uint16_t offset, int tail_length = 6) {
    return u8(static_cast<uint8_t>(key.size())).raw(key).tail(tail_length, block, offset);
  }
  // Grouped entries.
  Page& plain(const Bytes& key, uint32_t block, uint16_t offset, int tail_length = 6) {
    return u8(0x00).variable(key, block, offset, tail_length);
  }
  Page& continuation() { return u8(0x00).u8(0x00); }
  Page& header(const Bytes& key) {
    return u8(0x80).u8(static_cast<uint8_t>(key.size())).be16(0xABCD).raw(key);
  }
  Page& member(const Bytes& key, uint32_t block, uint16_t offset, int tail_length = 6) {
    return u8(0xC0).variable(key, block, offset, tail_length);
  }
  // Word-grouped entries.
  Page& word_plain(const Bytes& key, uint32_t block, uint16_t offset) {
    return u8(0x00).variable(key, block, offset, 12);
  }
  Page& word_header(const Bytes& key) {
    return u8(0x80).u8(static_cast<uint8_t>(key.size())).be32(0xDEADBEEF).raw(key).pos(2, 2);
  }
  Page& word_member(uint32_t block, uint16_t offset) { return u8(0xC0).pos(block, offset); }

  size_t size() const { return b_.size(); }
  // The page, padded to a block; a page that has grown past it is a fault of
  // the test.
  Bytes bytes() const {
    if (b_.size() > 2048) throw std::length_error("page longer than a block");
    Bytes page = b_;
    page.resize(2048, 0);
    return page;
  }

 private:
  Bytes b_;
  uint8_t key_length_;
};

// A book image: block 1 is the index table, the other blocks are added in
// order.
class HandBook {
 public:
  HandBook() { blocks_.emplace_back(2048, 0); }
  // The next block's number.
  uint32_t next_block() const { return static_cast<uint32_t>(blocks_.size() + 1); }
  uint32_t add(const Page& page) { return add(page.bytes()); }
  uint32_t add(Bytes block) {
    block.resize(2048, 0);
    blocks_.push_back(block);
    return static_cast<uint32_t>(blocks_.size());
  }
  Bytes& block(uint32_t n) { return blocks_.at(n - 1); }
  // An index table entry: type, start block, block count, style bytes.
  void index(uint8_t type, uint32_t start, uint32_t count, uint8_t s1 = 0xFF, uint8_t s2 = 0xFF,
             uint8_t s3 = 0xFF) {
    Bytes& t = blocks_[0];
    const int k = entries_++;
    t[1] = static_cast<uint8_t>(entries_);
    uint8_t* e = &t[16 + 16 * k];
    e[0] = type;
    for (int i = 0; i < 4; ++i) e[2 + i] = static_cast<uint8_t>(start >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) e[6 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
    e[11] = s1;
    e[12] = s2;
    e[13] = s3;
  }
  Bytes image() const {
    Bytes all;
    for (const Bytes& b : blocks_) all.insert(all.end(), b.begin(), b.end());
    return all;
  }

 private:
  std::vector<Bytes> blocks_;
  int entries_ = 0;
};

}  // namespace testing_support

#endif  // DIC_TESTS_INDEX_PAGES_H_
