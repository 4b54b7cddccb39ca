#include "authoring/book_writer.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "search/char_codes.h"

namespace authoring {

namespace {

// The converters from UTF-8 and the codes found so far.
struct JisConverter {
  bool opened = false;
  iconv_t eucjp = reinterpret_cast<iconv_t>(-1);
  iconv_t eucjp_ms = reinterpret_cast<iconv_t>(-1);
  std::unordered_map<char32_t, uint16_t> cache;
};
JisConverter converter;

// Decodes one UTF-8 character; returns its length (1 for an invalid byte,
// with ok false) or 0 at the end.
size_t decode_utf8(std::string_view s, char32_t& cp, bool& ok) {
  ok = false;
  if (s.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    ok = true;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  if (s.size() < n) return 1;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 1;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  ok = true;
  return n;
}

// One code point through an EUC-JP converter; 0 unless it gives one
// two-byte JIS X 0208 character.
uint16_t iconv_one(iconv_t cd, std::string_view utf8) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[4], out[8];
  std::memcpy(in, utf8.data(), utf8.size());
  char* ip = in;
  char* op = out;
  size_t il = utf8.size(), ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  if (op - out != 2) return 0;
  const auto hi = static_cast<uint8_t>(out[0]), lo = static_cast<uint8_t>(out[1]);
  if (hi < 0xA1 || hi > 0xFE || lo < 0xA1 || lo > 0xFE) return 0;
  return static_cast<uint16_t>((hi << 8 | lo) & 0x7F7F);
}

uint16_t jis_of_code_point(char32_t cp, std::string_view utf8) {
  if (cp < 0x80) return jis_of_byte(static_cast<uint8_t>(cp));
  if (cp >= 0xFF61 && cp <= 0xFF9F) return jis_of_byte(static_cast<uint8_t>(cp - 0xFF61 + 0xA1));
  if (cp == 0xA5) return 0x216F;    // ¥ as ￥
  if (cp == 0x203E) return 0x2131;  // ‾ as ￣
  auto found = converter.cache.find(cp);
  if (found != converter.cache.end()) return found->second;
  if (!converter.opened) {
    converter.opened = true;
    converter.eucjp = iconv_open("EUC-JP", "UTF-8");
    converter.eucjp_ms = iconv_open("EUC-JP-MS", "UTF-8");
  }
  uint16_t code = iconv_one(converter.eucjp, utf8);
  if (!code) code = iconv_one(converter.eucjp_ms, utf8);
  converter.cache.emplace(cp, code);
  return code;
}

void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Blocks a part of that many bytes takes: whole blocks, at least one.
uint32_t part_blocks(size_t bytes) {
  return bytes == 0 ? 1 : static_cast<uint32_t>((bytes + kBookBlockSize - 1) / kBookBlockSize);
}

// Size of a multi-index table: header, then per group its record and entries.
size_t multi_index_bytes(const std::vector<MultiIndexGroupSpec>& groups) {
  size_t n = 16;
  for (const MultiIndexGroupSpec& g : groups) n += 32 + 16 * g.entries.size();
  return n;
}

// Writes one 16-byte index table entry.
void put_index_entry(uint8_t* p, const IndexSpec& index_entry) {
  std::memset(p, 0, 16);
  p[0] = index_entry.type;
  put_be32(p + 2, index_entry.start_block);
  put_be32(p + 6, index_entry.block_count);
  p[11] = index_entry.style[0];
  p[12] = index_entry.style[1];
  p[13] = index_entry.style[2];
}

}  // namespace

// The widening that dic applies to typed bytes, so that books written here
// hold keys in the form the program searches for.
uint16_t jis_of_byte(uint8_t byte) {
  if ((byte >= 0x20 && byte <= 0x7F) || (byte >= 0xA0 && byte <= 0xDF))
    return dic::sjis_to_jis(dic::byte_to_fullwidth(byte));
  return 0;
}

size_t utf8_char_length(std::string_view text) {
  char32_t cp;
  bool ok;
  return decode_utf8(text, cp, ok);
}

uint16_t jis_of(std::string_view utf8_char) {
  char32_t cp;
  bool ok;
  const size_t n = decode_utf8(utf8_char, cp, ok);
  if (!ok || n != utf8_char.size()) return 0;
  return jis_of_code_point(cp, utf8_char);
}

std::vector<uint8_t> jis_string(std::string_view utf8) {
  std::vector<uint8_t> out;
  while (!utf8.empty()) {
    const size_t n = utf8_char_length(utf8);
    uint16_t code = jis_of(utf8.substr(0, n));
    if (!code) code = kGetaMark;
    out.push_back(static_cast<uint8_t>(code >> 8));
    out.push_back(static_cast<uint8_t>(code));
    utf8.remove_prefix(n);
  }
  return out;
}

std::vector<uint8_t> bcd_bytes(uint32_t value, unsigned bytes) {
  std::vector<uint8_t> out(bytes);
  uint32_t v = value;
  for (unsigned i = bytes; i-- > 0;) {
    out[i] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
    v /= 100;
  }
  if (v != 0)
    throw BookError("value " + std::to_string(value) + " does not fit in " + std::to_string(bytes) +
                    " BCD bytes");
  return out;
}

Text& Text::chars(std::string_view utf8) {
  const std::vector<uint8_t> jis = jis_string(utf8);
  data_.insert(data_.end(), jis.begin(), jis.end());
  return *this;
}

Text& Text::narrow_ascii(std::string_view utf8) {
  bool in_run = false;
  while (!utf8.empty()) {
    const size_t n = utf8_char_length(utf8);
    const bool ascii = static_cast<uint8_t>(utf8[0]) < 0x80;
    if (ascii != in_run) narrow(in_run = ascii);
    chars(utf8.substr(0, n));
    utf8.remove_prefix(n);
  }
  if (in_run) narrow(false);
  return *this;
}

Text& Text::word(uint16_t w) {
  data_.push_back(static_cast<uint8_t>(w >> 8));
  data_.push_back(static_cast<uint8_t>(w));
  return *this;
}

Text& Text::bytes(std::initializer_list<uint8_t> raw) {
  data_.insert(data_.end(), raw.begin(), raw.end());
  return *this;
}

Text& Text::bytes(const std::vector<uint8_t>& raw) {
  data_.insert(data_.end(), raw.begin(), raw.end());
  return *this;
}

Text& Text::bcd(uint32_t value, unsigned n) { return bytes(bcd_bytes(value, n)); }

Text& Text::gaiji(uint16_t code) {
  if (code < 0xA121) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", code);
    throw BookError(std::string("gaiji code ") + hex + "h is below A121h");
  }
  return word(code);
}

Text& Text::line_break() { return word(0x1F0A); }

Text& Text::begin_heading(uint16_t w) { return word(0x1F41).word(w); }

Text& Text::end_heading() { return word(0x1F61); }

Text& Text::narrow(bool on) { return word(on ? 0x1F04 : 0x1F05); }

Text& Text::indent(unsigned n) {
  if (n > 9999) throw BookError("indent " + std::to_string(n) + " does not fit in 2 BCD bytes");
  return word(0x1F09).bcd(n, 2);
}

Text& Text::begin_reference() { return word(0x1F42); }

// 1F62h, then the target block as 4 BCD bytes and its offset as 2.
Text& Text::end_reference(Position target) {
  std::vector<uint8_t> block = bcd_bytes(target.block, 4), offset = bcd_bytes(target.offset, 2);
  word(0x1F62);
  bytes(block);
  return bytes(offset);
}

Text& Text::end_reference(const std::string& label) {
  word(0x1F62);
  pending_.emplace_back(data_.size(), label);
  data_.insert(data_.end(), 6, 0);
  return *this;
}

Text& Text::end_of_text() { return word(0x1F03); }

Text& Text::reference(const std::string& label, std::string_view utf8) {
  return begin_reference().chars(utf8).end_reference(label);
}

Text& Text::heading_line(std::string_view utf8) {
  return begin_heading().chars(utf8).end_heading().line_break();
}

Text& Text::append(const Text& other) {
  const size_t base = data_.size();
  data_.insert(data_.end(), other.data_.begin(), other.data_.end());
  for (const auto& [offset, label] : other.pending_) pending_.emplace_back(base + offset, label);
  return *this;
}

void Book::check_not_built(const char* operation) const {
  if (built_) throw BookError(std::string(operation) + " after build()");
}

void Book::add_entry(const std::string& label, const Text& text) {
  check_not_built("add_entry");
  if (!label.empty()) {
    if (positions_.count(label)) throw BookError("label `" + label + "' is used twice");
    positions_[label] = Position{static_cast<uint32_t>(2 + body_bytes_ / kBookBlockSize),
                                 static_cast<uint16_t>(body_bytes_ % kBookBlockSize)};
  }
  entries_.push_back(Entry{label, text});
  body_bytes_ += text.size();
}

void Book::set_menu(const Text& text) {
  check_not_built("set_menu");
  menu_ = text;
}

void Book::set_copyright(const Text& text) {
  check_not_built("set_copyright");
  copyright_ = text;
}

void Book::add_multi_index(const std::vector<MultiIndexGroupSpec>& groups) {
  check_not_built("add_multi_index");
  if (groups.size() > 0xFFFF) throw BookError("a multi-index table holds at most 65535 groups");
  for (const MultiIndexGroupSpec& g : groups) {
    if (g.entries.size() > 255)
      throw BookError("multi-index group `" + g.name_utf8 + "' has more than 255 entries");
    if (jis_string(g.name_utf8).size() > 30)
      throw BookError("multi-index group name `" + g.name_utf8 + "' is longer than 15 characters");
  }
  multi_.push_back(groups);
}

void Book::add_index_entry(const IndexSpec& index_entry) {
  check_not_built("add_index_entry");
  extra_index_.push_back(index_entry);
}

uint32_t Book::next_free_block() const {
  uint32_t block = 2 + part_blocks(body_bytes_);
  if (menu_) block += part_blocks(menu_->size());
  if (copyright_) block += part_blocks(copyright_->size());
  for (const auto& groups : multi_) block += part_blocks(multi_index_bytes(groups));
  for (const auto& chunk : extra_blocks_)
    block += static_cast<uint32_t>((chunk.size() + kBookBlockSize - 1) / kBookBlockSize);
  return block;
}

uint32_t Book::add_blocks(const std::vector<uint8_t>& bytes) {
  check_not_built("add_blocks");
  const uint32_t first = next_free_block();
  extra_blocks_.push_back(bytes);
  extra_starts_.push_back(first);
  return first;
}

void Book::set_entry_count(int16_t count) {
  check_not_built("set_entry_count");
  entry_count_ = count;
}

Position Book::position_of(const std::string& label) const {
  auto found = positions_.find(label);
  if (found == positions_.end()) throw BookError("no entry has the label `" + label + "'");
  return found->second;
}

std::vector<uint8_t> Book::build() {
  check_not_built("build");
  built_ = true;

  const size_t entries = 1 + (menu_ ? 1 : 0) + (copyright_ ? 1 : 0) + multi_.size() + extra_index_.size();
  if (entries > static_cast<size_t>(kMaxIndexEntries))
    throw BookError("the index table holds at most 127 entries; this book needs " + std::to_string(entries));

  // Lay the parts out, block by block.
  std::vector<uint8_t> out(kBookBlockSize, 0);
  auto place = [&out](const std::vector<uint8_t>& bytes, bool at_least_one) {
    const auto first = static_cast<uint32_t>(out.size() / kBookBlockSize + 1);
    size_t blocks = (bytes.size() + kBookBlockSize - 1) / kBookBlockSize;
    if (blocks == 0 && at_least_one) blocks = 1;
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.resize((first - 1 + blocks) * kBookBlockSize, 0);
    return first;
  };

  // Resolves the labels of a text placed at byte offset base of the book.
  auto resolve = [this, &out](const Text& text, size_t base) {
    for (const auto& [offset, label] : text.pending_) {
      if (!has_label(label)) throw BookError("a reference names `" + label + "', which no entry has as label");
      const std::vector<uint8_t> block = bcd_bytes(position_of(label).block, 4);
      const std::vector<uint8_t> within = bcd_bytes(position_of(label).offset, 2);
      std::copy(block.begin(), block.end(), out.begin() + static_cast<long>(base + offset));
      std::copy(within.begin(), within.end(), out.begin() + static_cast<long>(base + offset + 4));
    }
  };

  std::vector<uint8_t> body;
  body.reserve(body_bytes_);
  for (const Entry& e : entries_) body.insert(body.end(), e.text.data_.begin(), e.text.data_.end());
  body_start_ = place(body, true);
  const uint32_t body_blocks = static_cast<uint32_t>(out.size() / kBookBlockSize) - 1;
  size_t base = kBookBlockSize;
  for (const Entry& e : entries_) {
    resolve(e.text, base);
    base += e.text.size();
  }

  std::vector<IndexSpec> table;
  table.push_back(IndexSpec{0x00, {0, 0, 0}, body_start_, body_blocks});
  auto place_text = [&](const Text& text, uint8_t type) {
    const uint32_t first = place(text.data_, true);
    resolve(text, (first - 1) * kBookBlockSize);
    table.push_back(IndexSpec{type, {0, 0, 0}, first, static_cast<uint32_t>(out.size() / kBookBlockSize) + 1 - first});
    return first;
  };
  if (menu_) menu_block_ = place_text(*menu_, 0x01);
  if (copyright_) copyright_block_ = place_text(*copyright_, 0x02);

  for (const auto& groups : multi_) {
    std::vector<uint8_t> bytes(multi_index_bytes(groups), 0);
    put_be16(bytes.data(), static_cast<uint32_t>(groups.size()));
    size_t at = 16;
    for (const MultiIndexGroupSpec& g : groups) {
      bytes[at] = static_cast<uint8_t>(g.entries.size());
      const std::vector<uint8_t> name = jis_string(g.name_utf8);
      std::copy(name.begin(), name.end(), bytes.begin() + static_cast<long>(at + 2));
      at += 32;
      for (const IndexSpec& index_entry : g.entries) {
        put_index_entry(bytes.data() + at, index_entry);
        at += 16;
      }
    }
    const uint32_t first = place(bytes, true);
    multi_blocks_.push_back(first);
    table.push_back(IndexSpec{0xFF, {0, 0, 0}, first, static_cast<uint32_t>(out.size() / kBookBlockSize) + 1 - first});
  }

  for (size_t i = 0; i < extra_blocks_.size(); ++i) {
    const uint32_t first = place(extra_blocks_[i], false);
    if (first != extra_starts_[i])
      throw BookError("blocks added as block " + std::to_string(extra_starts_[i]) + " land at block " +
                      std::to_string(first) + ": a part was added after add_blocks()");
  }

  table.insert(table.end(), extra_index_.begin(), extra_index_.end());
  put_be16(out.data(), static_cast<uint16_t>(entry_count_ ? *entry_count_ : static_cast<int16_t>(table.size())));
  for (size_t k = 0; k < table.size(); ++k) put_index_entry(out.data() + 16 + 16 * k, table[k]);
  return out;
}

}  // namespace authoring
