/*
 * Builds the pages of a search index: makes keys from JIS text, sorts the entries, fills leaf
 * pages and puts levels of routing pages above them. Keys come from index_key or member_key and
 * are ordered by sort_index_items. IndexTreeWriter then takes them in that order through
 * add_plain, or add_header followed by its add_member calls, all of which end in put_entry.
 * finish() closes the last leaf and returns the upper pages, after which write_leaves() hands out
 * the leaves that belong right behind them. Closed leaf pages may move to a spill stream, so
 * positions within leaves_ hold only for the page being filled.
 */
#include "authoring/index_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "authoring/big_endian.h"
#include "authoring/book_writer.h"
#include "codec/byte_order.h"

namespace authoring {

namespace {

// The size of a block and of an upper page. A leaf page takes one block, or several when it has
// continuations.
constexpr size_t kPage = 2048;
constexpr size_t kMaxKey = 160;  // the longest key that can be typed

// A position is six bytes, block then offset, high byte first. A 6-byte tail is thus one position
// and a 12-byte tail two.
void append_position(std::vector<uint8_t>& out, Position p) {
  uint8_t b[6];
  put_be32(b, p.block);
  put_be16(b + 4, p.offset);
  out.insert(out.end(), b, b + 6);
}

// Rows 24h and 25h of JIS X 0208 are hiragana and katakana. Matching cells have the same low byte,
// so the folding below works on the cell and keeps the row.
bool is_kana(uint16_t c) { return (c >= 0x2421 && c <= 0x2476) || (c >= 0x2521 && c <= 0x2576); }

// The vowel cell of a kana cell, for the long-vowel mark; 0 for none.
uint8_t vowel_of(uint8_t cell) {
  // The first column is the result, the other ten are the cells looked up: 2Bh gives 22h. The
  // second column repeats the first, so that a vowel gives itself. Zeros pad the short rows and
  // are skipped.
  static const uint8_t rows[][11] = {
      {0x22, 0x22, 0x2B, 0x35, 0x3F, 0x4A, 0x4F, 0x5E, 0x64, 0x69, 0x6F},
      {0x24, 0x24, 0x2D, 0x37, 0x41, 0x4B, 0x52, 0x5F, 0x6A, 0x70, 0},
      {0x26, 0x26, 0x2F, 0x39, 0x44, 0x4C, 0x55, 0x60, 0x66, 0x6B, 0},
      {0x28, 0x28, 0x31, 0x3B, 0x46, 0x4D, 0x58, 0x61, 0x6C, 0x71, 0},
      {0x2A, 0x2A, 0x33, 0x3D, 0x48, 0x4E, 0x5B, 0x62, 0x68, 0x6D, 0x72},
      {0x73, 0x73, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows)
    for (size_t i = 1; i < 11; ++i)
      if (row[i] && row[i] == cell) return row[0];
  return 0;
}

// Each of these cells comes right after its unvoiced one, which fold_jis reaches by subtracting 1.
bool is_voiced_cell(uint8_t cell) {
  static const uint8_t cells[] = {0x2C, 0x2E, 0x30, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E,
                                  0x40, 0x42, 0x45, 0x47, 0x49, 0x50, 0x53, 0x56, 0x59, 0x5C};
  return std::find(std::begin(cells), std::end(cells), cell) != std::end(cells);
}

// These lie two cells after the plain one: 51h folds to 4Fh, with the voiced 50h between them.
bool is_semi_voiced_cell(uint8_t cell) {
  return cell == 0x51 || cell == 0x54 || cell == 0x57 || cell == 0x5A || cell == 0x5D;
}

const std::vector<uint8_t>& item_key(const IndexItem& item) {
  return std::holds_alternative<IndexKey>(item) ? std::get<IndexKey>(item).key
                                                : std::get<IndexGroup>(item).key;
}

}  // namespace

// Used when the writer is given a tail length of 0. With 12, an entry carries its second position
// as well.
unsigned default_tail_length(uint8_t type, PageForm form) {
  switch (form) {
    case PageForm::fixed:
      return 6;
    case PageForm::variable:
      return type == 0x71 || type == 0x72 || type == 0x91 || type == 0x92 || type == 0xA0 ? 12 : 6;
    case PageForm::grouped:
      return type == 0x70 || type == 0x90 ? 12 : 6;
    case PageForm::word_grouped:
      return 12;
  }
  return 6;
}

// Byte order, a key before its extensions.
bool key_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // With an empty key memcmp is skipped, as data() may then be null. Its bytes compare as
  // unsigned, and on a tie the shorter key comes first: 2422h before 2422h 2424h.
  const size_t n = std::min(a.size(), b.size());
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c != 0 ? c < 0 : a.size() < b.size();
}

// Sorts the members inside each group, then the items, a group moving as a whole under its own
// key. Both sorts are stable: entries with equal keys keep the order they were given in.
void sort_index_items(std::vector<IndexItem>& items) {
  for (IndexItem& item : items)
    if (auto* g = std::get_if<IndexGroup>(&item))
      std::stable_sort(g->members.begin(), g->members.end(),
                       [](const IndexKey& a, const IndexKey& b) { return key_less(a.key, b.key); });
  std::stable_sort(items.begin(), items.end(), [](const IndexItem& a, const IndexItem& b) {
    return key_less(item_key(a), item_key(b));
  });
}

// For these types keys are stored back to front, so that words with the same ending sort side by
// side.
bool is_suffix_index(uint8_t type) { return type == 0x70 || type == 0x71 || type == 0x72; }

// Reverses two-byte characters, not bytes: 2422h 2424h becomes 2424h 2422h. An odd last byte is
// dropped.
std::vector<uint8_t> reverse_jis(const std::vector<uint8_t>& jis) {
  std::vector<uint8_t> out;
  out.reserve(jis.size());
  for (size_t i = jis.size() / 2; i-- > 0;) {
    out.push_back(jis[2 * i]);
    out.push_back(jis[2 * i + 1]);
  }
  return out;
}

// style packs two-bit settings, the first in the top bits of style[0]. 0 folds the feature away
// and other values leave it, except that 2 for the long vowel drops the mark. With all settings 0,
// 252Ch 213Ch becomes 242Bh 2422h: katakana to hiragana, voicing removed, then the mark replaced
// by the vowel of 2Bh.
std::vector<uint8_t> fold_jis(const std::vector<uint8_t>& jis, const uint8_t style[3]) {
  const unsigned katakana = style[0] >> 6 & 3, letter_case = style[0] >> 4 & 3,
                 marks = style[0] >> 2 & 3, long_vowel = style[0] & 3;
  const unsigned small_tsu = style[1] >> 6 & 3, small_yayuyo = style[1] >> 4 & 3,
                 small_vowel = style[1] >> 2 & 3, voiced = style[1] & 3,
                 semi_voiced = style[2] >> 6 & 3;
  std::vector<uint8_t> out;
  uint16_t previous = 0;
  // The limit applies to the folded output, so dropped characters do not use up room. An odd last
  // byte is ignored.
  for (size_t i = 0; i + 1 < jis.size() && out.size() < kMaxKey; i += 2) {
    uint16_t c = codec::read_be16(&jis[i]);
    // A zero character ends the text, as in a zero-padded field.
    if (c == 0) break;
    if (letter_case == 0 && c >= 0x2361 && c <= 0x237A) c -= 0x20;
    if (katakana == 0 && c >= 0x2521 && c <= 0x2576) c = static_cast<uint16_t>(0x2400 | (c & 0xFF));
    // Leaves previous alone, so a long-vowel mark after a dropped mark still sees the kana before
    // it.
    if (marks == 0 && (c == 0x2147 || c == 0x215D || c == 0x2126)) continue;
    if (is_kana(c)) {
      uint8_t cell = c & 0xFF;
      // A small kana is one cell before its full-size form. No cell is changed by more than one of
      // the steps from here to the semi-voiced one, so their order does not matter.
      if (small_tsu == 0 && cell == 0x43) ++cell;
      if (small_yayuyo == 0 && (cell == 0x63 || cell == 0x65 || cell == 0x67)) ++cell;
      if (small_vowel == 0 &&
          (cell == 0x21 || cell == 0x23 || cell == 0x25 || cell == 0x27 || cell == 0x29))
        ++cell;
      if (voiced == 0 && is_voiced_cell(cell)) --cell;
      if (semi_voiced == 0 && is_semi_voiced_cell(cell)) cell = static_cast<uint8_t>(cell - 2);
      c = static_cast<uint16_t>((c & 0xFF00) | cell);
    }
    if (c == 0x213C) {
      if (long_vowel == 2) continue;
      // previous is already folded, and its high byte keeps the vowel in the same kana row. Where
      // vowel_of knows no vowel, the mark stays as it is.
      if (long_vowel == 0 && is_kana(previous) && vowel_of(previous & 0xFF))
        c = static_cast<uint16_t>((previous & 0xFF00) | vowel_of(previous & 0xFF));
    }
    append_be16(out, c);
    // After a replaced mark this is the vowel itself, so a second mark in a row becomes the same
    // vowel.
    previous = c;
  }
  return out;
}

// Reverses before folding: for a suffix index the cut at kMaxKey then drops the start of a long
// word and keeps its ending, and a long-vowel mark is folded by the character that follows it in
// the word.
std::vector<uint8_t> index_key(const std::vector<uint8_t>& jis, uint8_t type,
                               const uint8_t style[3]) {
  return fold_jis(is_suffix_index(type) ? reverse_jis(jis) : jis, style);
}

// A member keeps its spelling: it is reversed and cut like an index key but not folded. kMaxKey is
// even, so the cut does not split a character.
std::vector<uint8_t> member_key(const std::vector<uint8_t>& jis, uint8_t type) {
  std::vector<uint8_t> out = is_suffix_index(type) ? reverse_jis(jis) : jis;
  if (out.size() > kMaxKey) out.resize(kMaxKey);
  return out;
}

IndexTreeWriter::IndexTreeWriter(uint8_t type, PageForm form, unsigned key_length,
                                 unsigned tail_length, bool continuation)
    : form_(form), key_length_(key_length), continuation_(continuation) {
  // A tail length of 0 asks for the default, so the checks below test the length really used.
  tail_length_ = tail_length ? tail_length : default_tail_length(type, form);
  if (tail_length_ != 6 && tail_length_ != 12) throw BookError("a tail is 6 or 12 bytes");
  if (form == PageForm::word_grouped && tail_length_ != 12)
    throw BookError("word-grouped pages have 12-byte tails");
  if (form == PageForm::fixed && tail_length_ != 6)
    throw BookError("fixed pages have 6-byte tails");
  if (form == PageForm::fixed && (key_length == 0 || key_length > 255))
    throw BookError("a fixed page's key length is 1 to 255");
  // put_entry continues a page for group members, which the other forms do not have.
  if (continuation && form != PageForm::grouped && form != PageForm::word_grouped)
    throw BookError("only grouped pages have continuations");
}

// Every form but fixed stores the length in one byte, hence 255. Empty keys are refused also
// because kind 00h with length 00h means a continuation in grouped pages.
void IndexTreeWriter::check_key(size_t length) const {
  if (length == 0) throw BookError("an index key is empty");
  if (length > 255) throw BookError("an index key is longer than 255 bytes");
  if (form_ == PageForm::fixed && length > key_length_)
    throw BookError("an index key is longer than the page's key length " +
                    std::to_string(key_length_));
}

// The page is zero-filled, which serves as padding and as the continuation marker. Its 4-byte
// header is left for close_page, when the count and the last-page flag are known. The recorded
// block number adds what was already spilled, as page_start_ counts from the start of leaves_.
void IndexTreeWriter::open_page() {
  page_start_ = block_start_ = leaves_.size();
  leaves_.resize(leaves_.size() + kPage, 0);
  at_ = page_start_ + 4;
  count_ = block_count_entries_ = 0;
  open_ = true;
  pages_.push_back(Page{(flushed_ + page_start_) / kPage, {}});
}

// Fills in the header and, with a spill stream, writes the page out. Flags: 80h leaf, 10h grouped,
// 40h first page, 20h last page; a lone grouped page gets F0h. A spilled page is not patched
// later, so last must be right at this call.
void IndexTreeWriter::close_page(bool last) {
  if (!open_) return;
  uint8_t flags = 0x80;
  if (form_ == PageForm::grouped || form_ == PageForm::word_grouped) flags |= 0x10;
  const uint8_t first = pages_.size() == 1 ? 0x40 : 0;
  leaves_[page_start_] = static_cast<uint8_t>(flags | first | (last ? 0x20 : 0));
  leaves_[page_start_ + 1] = form_ == PageForm::fixed ? static_cast<uint8_t>(key_length_) : 0;
  // The first block counts the entries of the whole page, its continuation blocks included.
  put_be16(&leaves_[page_start_ + 2], count_);
  // The page's last continuation block still lacks its header; put_entry filled in those before
  // it. Such a block carries its own count and neither the first nor the last flag.
  if (block_start_ != page_start_) {
    leaves_[block_start_] = flags;
    put_be16(&leaves_[block_start_ + 2], block_count_entries_);
  }
  // The upper level will find this page by its last key.
  pages_.back().last_key = last_key_;
  open_ = false;
  if (spill_) {
    if (std::fwrite(leaves_.data(), 1, leaves_.size(), spill_) != leaves_.size())
      throw BookError("cannot write a temporary file");
    // From here offsets in leaves_ start at 0 again, and flushed_ keeps the block numbers running
    // on.
    flushed_ += leaves_.size();
    leaves_.clear();
  }
}

// Call it after finish(): until then the open page has no header. Spilled pages are the earlier
// ones and go out first.
void IndexTreeWriter::write_leaves(const std::function<void(const uint8_t*, size_t)>& out) const {
  if (spill_ && flushed_) {
    // The stream was last written to, and C requires a flush or a seek before reading from it. The
    // pages are expected from its very start.
    if (std::fflush(spill_) || std::fseek(spill_, 0, SEEK_SET))
      throw BookError("cannot read a temporary file");
    std::vector<uint8_t> chunk(64 * kPage);
    for (size_t left = flushed_; left > 0;) {
      const size_t n = std::min(left, chunk.size());
      if (std::fread(chunk.data(), 1, n, spill_) != n)
        throw BookError("cannot read a temporary file");
      out(chunk.data(), n);
      left -= n;
    }
  }
  if (!leaves_.empty()) out(leaves_.data(), leaves_.size());
}

// Appends one entry's bytes, opening a page, continuing it in the next block
// or closing it when the entry does not fit. key is the key that an upper
// level would route by (the group's header key for a member).
void IndexTreeWriter::put_entry(const std::vector<uint8_t>& bytes, const uint8_t* key,
                                size_t key_length, bool member) {
  if (!open_) open_page();
  // With continuations, room for the 00h 00h pseudo-entry stays free.
  const size_t reserve = continuation_ ? 2 : 0;
  // The longest entry, 2 + 255 + 12 = 269 bytes, fits an empty block, so one move to a new block
  // or page is enough. The count has 16 bits, so a page with FFFFh entries is full whatever room
  // is left.
  if (at_ + bytes.size() + reserve > block_start_ + kPage || count_ == 0xFFFF) {
    // Only a member may carry on in a further block of the same page. A header or plain entry
    // starts a new page.
    if (continuation_ && member && count_ < 0xFFFF) {
      // block_start_ is about to move on, so this is the last chance to complete a middle block.
      // The page's first block is left to close_page.
      if (block_start_ != page_start_) {
        leaves_[block_start_] = 0x90;
        put_be16(&leaves_[block_start_ + 2], block_count_entries_);
      }
      at_ += 2;  // the continuation: kind 00h, length 00h (zeros already)
      block_start_ = leaves_.size();
      leaves_.resize(leaves_.size() + kPage, 0);
      at_ = block_start_ + 4;
      block_count_entries_ = 0;
    } else {
      close_page();
      open_page();
    }
  }
  std::copy(bytes.begin(), bytes.end(), leaves_.begin() + static_cast<long>(at_));
  at_ += bytes.size();
  ++count_;
  ++block_count_entries_;
  ++entries_;
  last_key_.assign(key, key + key_length);
}

// second is stored only with 12-byte tails, which fixed pages cannot have.
void IndexTreeWriter::add_plain(const uint8_t* key, size_t length, Position first,
                                Position second) {
  check_key(length);
  std::vector<uint8_t> e;
  switch (form_) {
    case PageForm::fixed:
      e.assign(key, key + length);
      // Fixed entries have no length byte, so the key is padded with zeros to the page's key
      // length.
      e.resize(key_length_, 0);
      append_position(e, first);
      break;
    case PageForm::variable:
      e.push_back(static_cast<uint8_t>(length));
      e.insert(e.end(), key, key + length);
      append_position(e, first);
      if (tail_length_ == 12) append_position(e, second);
      break;
    case PageForm::grouped:
    case PageForm::word_grouped:
      // Kind 00h is an entry outside a group; 80h marks a group header and C0h a member.
      e.push_back(0x00);
      e.push_back(static_cast<uint8_t>(length));
      e.insert(e.end(), key, key + length);
      append_position(e, first);
      if (tail_length_ == 12) append_position(e, second);
      break;
  }
  // Ends the group: a member after this needs a new header.
  in_group_ = false;
  put_entry(e, key, length, false);
}

void IndexTreeWriter::add_header(const std::vector<uint8_t>& key, Position second) {
  if (form_ != PageForm::grouped && form_ != PageForm::word_grouped)
    throw BookError("group headers belong to grouped pages");
  check_key(key.size());
  // Kind, key length and two zero bytes, four in the word-grouped form, come before the key. Only
  // the word-grouped header carries a position.
  std::vector<uint8_t> e = {0x80, static_cast<uint8_t>(key.size()), 0, 0};
  if (form_ == PageForm::word_grouped) e.insert(e.end(), {0, 0});
  e.insert(e.end(), key.begin(), key.end());
  if (form_ == PageForm::word_grouped) append_position(e, second);
  in_group_ = true;
  group_key_ = key;
  put_entry(e, key.data(), key.size(), false);
}

// In the grouped form a member has its own key and tail. In the word-grouped form it is 7 bytes,
// the kind and first; key and second are not used.
void IndexTreeWriter::add_member(const std::vector<uint8_t>& key, Position first, Position second) {
  if (!in_group_) throw BookError("a group member comes after its group header");
  std::vector<uint8_t> e = {0xC0};
  if (form_ == PageForm::grouped) {
    check_key(key.size());
    e.push_back(static_cast<uint8_t>(key.size()));
    e.insert(e.end(), key.begin(), key.end());
    append_position(e, first);
    if (tail_length_ == 12) append_position(e, second);
  } else {
    append_position(e, first);
  }
  // Routes by the group's key, because a search goes down the tree by that key and not by the
  // member's spelling.
  put_entry(e, group_key_.data(), group_key_.size(), true);
}

// Returns the upper pages, top level first, for writing at first_block; the leaves follow
// directly. Block numbers are fixed here, so the tree must really be placed there. A tree with a
// single leaf page has no upper level and returns nothing.
std::vector<uint8_t> IndexTreeWriter::finish(uint32_t first_block) {
  if (finished_) throw BookError("an index tree is finished twice");
  finished_ = true;
  if (!open_ && pages_.empty()) {
    // An index without keys: one leaf page with no entries.
    open_page();
    last_key_.clear();
  }
  // put_entry and the empty case both leave a page open, so the last-page flag lands on the final
  // page.
  close_page(true);
  const size_t leaf_blocks = (flushed_ + leaves_.size()) / kPage;

  // The upper levels, bottom-up: each entry is a child's last key and the
  // child's page number within its level (made a block number below).
  struct UpperEntry {
    std::vector<uint8_t> key;
    size_t child;
  };
  struct UpperPage {
    std::vector<UpperEntry> entries;
    size_t key_length = 0;
  };
  std::vector<std::vector<UpperPage>> levels;  // levels[0] is just above the leaves
  std::vector<std::vector<uint8_t>> child_keys;
  for (const Page& p : pages_) child_keys.push_back(p.last_key);
  // Each round makes one entry per page below, until one page is left. Even with 255-byte keys a
  // page holds several entries, so the levels shrink.
  while (child_keys.size() > 1) {
    std::vector<UpperPage> level(1);
    for (size_t i = 0; i < child_keys.size(); ++i) {
      UpperPage* page = &level.back();
      const size_t length = std::max(page->key_length, child_keys[i].size());
      // Entries in a page share the length of its longest key, so a longer key widens the earlier
      // ones too. Forty 20-byte keys take 4 + 40 * 24 = 964 bytes; a 60-byte key would make that 4
      // + 41 * 64 = 2628, so it starts a new page.
      if (!page->entries.empty() && 4 + (page->entries.size() + 1) * (length + 4) > kPage) {
        level.emplace_back();
        page = &level.back();
      }
      page->key_length = std::max(page->key_length, child_keys[i].size());
      page->entries.push_back(UpperEntry{child_keys[i], i});
    }
    child_keys.clear();
    for (const UpperPage& p : level) child_keys.push_back(p.entries.back().key);
    levels.push_back(std::move(level));
  }

  // Block numbers: the top level first, the leaves last.
  std::vector<uint32_t> level_start(levels.size());
  uint32_t block = first_block;
  // With 200 one-block leaves, 20-byte keys and first_block 10, there are three pages above the
  // leaves and one above those: the top is block 10, the next level 11 to 13, and the leaves start
  // at 14.
  for (size_t l = levels.size(); l-- > 0;) {
    level_start[l] = block;
    block += static_cast<uint32_t>(levels[l].size());
  }
  const uint32_t leaf_start = block;
  block_count_ = block - first_block + static_cast<uint32_t>(leaf_blocks);

  std::vector<uint8_t> upper;
  for (size_t l = levels.size(); l-- > 0;) {
    for (size_t p = 0; p < levels[l].size(); ++p) {
      const UpperPage& page = levels[l][p];
      const size_t base = upper.size();
      upper.resize(base + kPage, 0);
      uint8_t* out = &upper[base];
      // First and last are meant within the level, so the top page has both, 60h. The missing 80h
      // tells an upper page from a leaf.
      out[0] = static_cast<uint8_t>((p == 0 ? 0x40 : 0) | (p + 1 == levels[l].size() ? 0x20 : 0));
      out[1] = static_cast<uint8_t>(page.key_length);
      put_be16(out + 2, static_cast<uint32_t>(page.entries.size()));
      size_t at = 4;
      for (const UpperEntry& e : page.entries) {
        std::memcpy(out + at, e.key.data(), e.key.size());
        // Steps by the page's key length, not the key's own; the zeros from resize pad a shorter
        // key.
        at += page.key_length;
        // A leaf page with continuations takes several blocks, so its recorded block is used. An
        // upper page is one block, and there the index is enough.
        const uint32_t child = l == 0 ? leaf_start + static_cast<uint32_t>(pages_[e.child].block)
                                      : level_start[l - 1] + static_cast<uint32_t>(e.child);
        put_be32(out + at, child);
        at += 4;
      }
    }
  }
  return upper;
}

}  // namespace authoring
