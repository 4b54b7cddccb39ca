// A tiny reader of built books for the authoring tests, written from the
// book layout and independent of the writer: big-endian and BCD numbers,
// index-table entries, text words, and index pages: each page parsed by its
// form, and whole trees walked level by level with their invariants checked.
#ifndef DIC_TESTS_BOOK_READER_H_
#define DIC_TESTS_BOOK_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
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
    for (size_t i = from; w.size() < max && be16(i) != 0; i += 2)
      w.push_back(static_cast<uint16_t>(be16(i)));
    return w;
  }
  // Exactly n words from a byte offset.
  std::vector<uint16_t> words_n(size_t at, size_t n) const {
    std::vector<uint16_t> w;
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<uint16_t>(be16(at + 2 * i)));
    return w;
  }

  // One entry of an index page.
  struct PageEntry {
    uint8_t kind = 0;                   // leaf entries of grouped pages: 00h, 80h, C0h; else 0
    std::vector<uint8_t> key;           // as stored (fixed and upper keys with their padding)
    authoring::Position first, second;  // second: only with 12-byte tails and word-grouped headers
    uint32_t child = 0;                 // upper pages
  };
  struct Page {
    uint32_t block = 0, blocks = 1;  // first block and the blocks it spans (continuations)
    uint8_t flags = 0, key_length = 0;
    uint32_t count = 0;
    std::vector<PageEntry> entries;
    bool ok = true;  // false when the page's bytes do not parse
    std::string error;
  };
  authoring::Position position(size_t at) const {
    return authoring::Position{be32(at), static_cast<uint16_t>(be16(at + 4))};
  }
  // Parses the page at block of an index of that type, with tail bytes a
  // tail (6 or 12) in variable and grouped forms.
  Page page(uint32_t block, uint8_t type, unsigned tail) const {
    Page p;
    p.block = block;
    size_t base = (block - 1) * 2048;
    if (base + 2048 > b.size()) {
      p.ok = false;
      p.error = "page past the end";
      return p;
    }
    p.flags = b[base];
    p.key_length = b[base + 1];
    p.count = be16(base + 2);
    size_t at = base + 4;
    auto fail = [&p](const std::string& why) {
      p.ok = false;
      p.error = why;
      return p;
    };
    auto need = [&](size_t n) { return at + n <= base + 2048; };
    const bool leaf = p.flags & 0x80, kinds = p.flags & 0x10;
    for (uint32_t i = 0; i < p.count;) {
      PageEntry e;
      if (!leaf || p.key_length) {
        const size_t L = p.key_length;
        if (L == 0) return fail("upper page with L = 0");
        if (!need(L + (leaf ? 6 : 4))) return fail("entry past the block");
        e.key.assign(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + L));
        at += L;
        if (leaf)
          e.first = position(at), at += 6;
        else
          e.child = be32(at), at += 4;
      } else if (!kinds) {
        if (!need(1)) return fail("entry past the block");
        const size_t k = b[at];
        if (k == 0 || !need(1 + k + tail)) return fail("bad variable entry");
        e.key.assign(b.begin() + static_cast<long>(at + 1),
                     b.begin() + static_cast<long>(at + 1 + k));
        at += 1 + k;
        e.first = position(at);
        if (tail == 12) e.second = position(at + 6);
        at += tail;
      } else {
        const bool words = type == 0x80 || type == 0x81;
        if (!need(2)) return fail("entry past the block");
        e.kind = b[at];
        const size_t k = b[at + 1];
        if (e.kind == 0x00 && k == 0) {  // continuation
          base += 2048;
          ++p.blocks;
          if (base + 2048 > b.size()) return fail("continuation past the end");
          at = base + 4;
          continue;
        }
        const unsigned t = words ? 12 : tail;
        if (e.kind == 0x00) {
          if (!need(2 + k + t)) return fail("entry past the block");
          e.key.assign(b.begin() + static_cast<long>(at + 2),
                       b.begin() + static_cast<long>(at + 2 + k));
          at += 2 + k;
          e.first = position(at);
          if (t == 12) e.second = position(at + 6);
          at += t;
        } else if (e.kind == 0x80) {
          const size_t skip = words ? 4 : 2;
          if (!need(2 + skip + k + (words ? 6 : 0))) return fail("entry past the block");
          e.key.assign(b.begin() + static_cast<long>(at + 2 + skip),
                       b.begin() + static_cast<long>(at + 2 + skip + k));
          at += 2 + skip + k;
          if (words) e.second = position(at), at += 6;
        } else if (e.kind == 0xC0 && words) {
          if (!need(7)) return fail("entry past the block");
          e.first = position(at + 1);
          at += 7;
        } else if (e.kind == 0xC0) {
          if (!need(2 + k + t)) return fail("entry past the block");
          e.key.assign(b.begin() + static_cast<long>(at + 2),
                       b.begin() + static_cast<long>(at + 2 + k));
          at += 2 + k;
          e.first = position(at);
          if (t == 12) e.second = position(at + 6);
          at += t;
        } else {
          return fail("kind byte " + std::to_string(e.kind));
        }
      }
      p.entries.push_back(e);
      ++i;
    }
    return p;
  }

  // A whole tree from its start block: every level top-down, each the run of
  // consecutive pages from the first child of the level above to the page
  // with flag 20h. problems lists every broken invariant: flags 40h and 20h
  // on the first and last page of a level only, upper entries that are not
  // their child's last key (padded with 00h) or point outside the level
  // below, leaf keys out of order.
  struct Tree {
    std::vector<std::vector<Page>> levels;  // levels.back() are the leaves
    std::vector<std::string> problems;
    std::vector<PageEntry> leaf_entries() const {
      std::vector<PageEntry> all;
      if (!levels.empty())
        for (const Page& p : levels.back())
          all.insert(all.end(), p.entries.begin(), p.entries.end());
      return all;
    }
  };
  Tree tree(uint32_t start, uint8_t type, unsigned tail) const {
    Tree t;
    uint32_t block = start;
    for (int depth = 0; depth < 16; ++depth) {
      std::vector<Page> level;
      for (uint32_t n = 0; n < 100000; ++n) {
        Page p = page(block, type, tail);
        if (!p.ok) {
          t.problems.push_back("block " + std::to_string(block) + ": " + p.error);
          return t;
        }
        if (((p.flags & 0x40) != 0) != level.empty())
          t.problems.push_back("block " + std::to_string(block) + ": flag 40h wrong");
        block += p.blocks;
        level.push_back(p);
        if (p.flags & 0x20) break;
      }
      const bool leaf = level.front().flags & 0x80;
      for (const Page& p : level)
        if (((p.flags & 0x80) != 0) != leaf)
          t.problems.push_back("a level mixes leaf and upper pages");
      if (!t.levels.empty()) {
        // Each upper entry routes to the pages of this level in order.
        const std::vector<Page>& up = t.levels.back();
        std::vector<std::vector<uint8_t>> routes;
        std::vector<uint8_t> carry;
        for (const Page& p : level) routes.push_back(carry = last_key(p, carry));
        size_t next = 0;
        for (const Page& u : up)
          for (const PageEntry& e : u.entries) {
            if (next >= level.size() || level[next].block != e.child) {
              t.problems.push_back("upper entry to block " + std::to_string(e.child) +
                                   " is not the next page");
              return t;
            }
            std::vector<uint8_t> last = routes[next];
            last.resize(e.key.size(), 0);
            if (last != e.key)
              t.problems.push_back("upper entry to block " + std::to_string(e.child) +
                                   " is not its last key");
            ++next;
          }
        if (next != level.size()) t.problems.push_back("a page of a level has no upper entry");
      }
      t.levels.push_back(level);
      if (leaf) break;
      if (level.front().entries.empty()) {
        t.problems.push_back("an empty upper page");
        return t;
      }
      block = level.front().entries.front().child;
    }
    std::vector<uint8_t> previous;
    for (const PageEntry& e : t.leaf_entries()) {
      if (e.kind == 0xC0) continue;
      std::vector<uint8_t> key = e.key;
      while (!key.empty() && key.back() == 0) key.pop_back();
      if (key < previous) t.problems.push_back("leaf keys out of order");
      previous = key;
    }
    return t;
  }
  // The targets of an exact key (as stored: folded, reversed for suffix
  // indexes) in the tree at start: the descent takes the first upper entry
  // whose key is not below the key, the walk reads leaves until a key above
  // it; a matching group header yields its members.
  std::vector<authoring::Position> lookup(uint32_t start, uint8_t type, unsigned tail,
                                          const std::vector<uint8_t>& key) const {
    auto stripped = [](std::vector<uint8_t> k) {
      while (!k.empty() && k.back() == 0) k.pop_back();
      return k;
    };
    std::vector<authoring::Position> found;
    uint32_t block = start;
    for (int reads = 0;; ++reads) {
      if (reads > 10000) return found;
      const Page p = page(block, type, tail);
      if (!p.ok) return found;
      if (p.flags & 0x80) break;
      bool down = false;
      for (const PageEntry& e : p.entries)
        if (key <= stripped(e.key)) {
          block = e.child;
          down = true;
          break;
        }
      if (down) continue;
      if (p.flags & 0x20) return found;
      ++block;
    }
    bool in_group = false;
    for (int reads = 0; reads < 10000; ++reads) {
      const Page p = page(block, type, tail);
      if (!p.ok || !(p.flags & 0x80)) return found;
      for (const PageEntry& e : p.entries) {
        if (e.kind == 0xC0) {
          if (in_group) found.push_back(e.first);
          continue;
        }
        const std::vector<uint8_t> k = stripped(e.key);
        if (k > key) return found;
        in_group = e.kind == 0x80 && k == key;
        if (e.kind != 0x80 && k == key) found.push_back(e.first);
      }
      if (p.flags & 0x20) return found;
      block += p.blocks;
    }
    return found;
  }

  // The key an upper level routes a page by: its last plain or header key
  // (carry, the header of the group before it, when it holds only members).
  static std::vector<uint8_t> last_key(const Page& p, const std::vector<uint8_t>& carry) {
    for (size_t i = p.entries.size(); i-- > 0;)
      if (p.entries[i].kind != 0xC0) return p.entries[i].key;
    return carry;
  }
};

}  // namespace testing_support

#endif  // DIC_TESTS_BOOK_READER_H_
