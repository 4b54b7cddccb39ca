/*
 * Writes a whole book: text turned into two-byte JIS codes, laid out in blocks and led by an index
 * table in block 1. Text collects bytes and notes the places whose targets are not known yet. Book
 * gathers entries, menu, tables, media and trees, and build_into lays them out in a fixed order
 * through a Sink, in memory or in a file. Trees and media get their blocks during that layout, so
 * positions are patched in afterwards and block 1 comes last. Parts must be added before the one
 * build.
 */
#include "authoring/book_writer.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "authoring/big_endian.h"
#include "codec/byte_order.h"
#include "codec/utf8.h"
#include "platform/charset.h"

namespace authoring {

namespace {

// The converters from UTF-8 and the codes found so far.
struct JisConverter {
  // Set at the first attempt to open, whether it works or not, so that a missing converter is not
  // asked for again with every new character.
  bool opened = false;
  // The value -1 is also what iconv_open returns on failure, so an unopened and a refused
  // converter look alike to iconv_one, which then gives 0.
  iconv_t eucjp = reinterpret_cast<iconv_t>(-1);
  iconv_t eucjp_ms = reinterpret_cast<iconv_t>(-1);
  std::unordered_map<char32_t, uint16_t> cache;
};
// Shared by the whole process. Using it changes both the converter state and the cache, and there
// is no lock, so conversions must not run on two threads at once.
JisConverter converter;

// One code point through an EUC-JP converter; 0 unless it gives one
// two-byte JIS X 0208 character.
uint16_t iconv_one(iconv_t cd, std::string_view utf8) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  // Puts the converter back into its initial state, so that an earlier failed conversion cannot
  // affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The argument must be one character of at most 4 bytes, which jis_of makes sure of. It is
  // copied because iconv takes a pointer to input that is not const.
  char in[4], out[8];
  std::memcpy(in, utf8.data(), utf8.size());
  char* ip = in;
  char* op = out;
  size_t il = utf8.size(), ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
  // EUC-JP writes half-width katakana as 8E and one byte, and JIS X 0212 characters as 8F and two
  // bytes. The length drops the latter and the range test below the former, which leaves JIS X
  // 0208.
  if (op - out != 2) return 0;
  const auto hi = static_cast<uint8_t>(out[0]), lo = static_cast<uint8_t>(out[1]);
  if (hi < 0xA1 || hi > 0xFE || lo < 0xA1 || lo > 0xFE) return 0;
  // Clearing the top bit of both bytes turns the EUC code into the JIS code: あ is A4A2 there and
  // 2422 here.
  return codec::read_be16(reinterpret_cast<const unsigned char*>(out)) & 0x7F7F;
}

uint16_t jis_of_code_point(char32_t cp, std::string_view utf8) {
  if (cp < 0x80) return jis_of_byte(static_cast<uint8_t>(cp));
  // Half-width katakana begin at FF61 in Unicode and at A1 as single bytes: ｱ is FF71, so B1,
  // which the table widens to 2522.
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
  // Asked second, so that it adds characters the plain converter refuses without changing those it
  // knows.
  if (!code) code = iconv_one(converter.eucjp_ms, utf8);
  // A 0 is kept as well, so a character without a code goes through the converters once.
  converter.cache.emplace(cp, code);
  return code;
}

// Blocks a part of that many bytes takes: whole blocks, at least one.
uint32_t part_blocks(size_t bytes) {
  // Rounds up: with blocks of 2048 bytes, 2048 bytes take one block and 2049 take two. The block
  // for an empty part matches pad_to_block with at_least_one.
  return bytes == 0 ? 1 : static_cast<uint32_t>((bytes + kBookBlockSize - 1) / kBookBlockSize);
}

// Size of a multi-index table: header, then per group its record and entries.
size_t multi_index_bytes(const std::vector<MultiIndexGroupRows>& groups) {
  // A group with one entry and a group with two take 16 + 48 + 64 = 128 bytes. build_into fills a
  // buffer of this size, so the record sizes in both places have to agree.
  size_t n = 16;
  for (const MultiIndexGroupRows& g : groups) n += 32 + 16 * g.entries.size();
  return n;
}

// Writes one 16-byte index table entry.
void put_index_entry(uint8_t* p, const IndexTableRow& index_entry) {
  // Clears the bytes that no field covers: 1, 10, 14 and 15. The tree number of the row is not
  // written.
  std::memset(p, 0, 16);
  p[0] = index_entry.type;
  put_be32(p + 2, index_entry.start_block);
  put_be32(p + 6, index_entry.block_count);
  p[11] = index_entry.style[0];
  p[12] = index_entry.style[1];
  p[13] = index_entry.style[2];
}

}  // namespace

// Single bytes widened to JIS X 0208 as typed keys are: the full-width form
// of each printable ASCII character, the full-width katakana of each
// half-width one. Our own table, so that a fault in the program's widening
// shows against the keys of books written here.
uint16_t jis_of_byte(uint8_t byte) {
  static const uint16_t punctuation[] = {
      0x2121, 0x212A, 0x2149, 0x2174, 0x2170, 0x2173, 0x2175, 0x2147,  //  !"#$%&'
      0x214A, 0x214B, 0x2176, 0x215C, 0x2124, 0x215D, 0x2125, 0x213F,  // ()*+,-./
  };
  static const uint16_t punctuation2[] = {0x2127, 0x2128, 0x2163, 0x2161,
                                          0x2164, 0x2129, 0x2177};  // :;<=>?@
  static const uint16_t punctuation3[] = {0x214E, 0x216F, 0x214F,
                                          0x2130, 0x2132, 0x2147};                  // [\]^_`
  static const uint16_t punctuation4[] = {0x2150, 0x2143, 0x2151, 0x2131, 0x2A23};  // {|}~ DEL
  static const uint16_t kana[] = {
      0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,  // A0-A7
      0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,  // A8-AF
      0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,  // B0-B7
      0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,  // B8-BF
      0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,  // C0-C7
      0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,  // C8-CF
      0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,  // D0-D7
      0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,  // D8-DF
  };
  // Control codes below 20, bytes 80 to 9F and those from E0 up match no range and give 0. Digits
  // and letters are contiguous in JIS, so they need no table: d is 2361 + 3 = 2364.
  if (byte >= 0x20 && byte <= 0x2F) return punctuation[byte - 0x20];
  if (byte >= '0' && byte <= '9') return static_cast<uint16_t>(0x2330 + byte - '0');
  if (byte >= 0x3A && byte <= 0x40) return punctuation2[byte - 0x3A];
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint16_t>(0x2341 + byte - 'A');
  if (byte >= 0x5B && byte <= 0x60) return punctuation3[byte - 0x5B];
  if (byte >= 'a' && byte <= 'z') return static_cast<uint16_t>(0x2361 + byte - 'a');
  if (byte >= 0x7B && byte <= 0x7F) return punctuation4[byte - 0x7B];
  if (byte >= 0xA0 && byte <= 0xDF) return kana[byte - 0xA0];
  return 0;
}

// Length in bytes of the first character, 0 for empty text. An invalid sequence counts as 1 byte,
// so that loops which strip this length from the front move on.
size_t utf8_char_length(std::string_view text) {
  if (text.empty()) return 0;
  const size_t n = codec::read_utf8_char(text).length;
  return n > 0 ? n : 1;
}

// Takes exactly one whole character. Anything longer or invalid gives 0, the same answer as for a
// character without a code.
uint16_t jis_of(std::string_view utf8_char) {
  const codec::Utf8Char c = codec::read_utf8_char(utf8_char);
  if (c.length == 0 || c.length != utf8_char.size()) return 0;
  return jis_of_code_point(c.ch, utf8_char);
}

std::vector<uint8_t> jis_string(std::string_view utf8) {
  std::vector<uint8_t> out;
  while (!utf8.empty()) {
    const size_t n = utf8_char_length(utf8);
    uint16_t code = jis_of(utf8.substr(0, n));
    // A character without a code becomes the geta mark, so each one still gives two bytes.
    // add_multi_index relies on that when it takes 30 bytes as 15 characters.
    if (!code) code = kGetaMark;
    append_be16(out, code);
    utf8.remove_prefix(n);
  }
  return out;
}

// Packs two decimal digits into a byte, from the last byte backwards. For 340 in 2 bytes, 40 goes
// into the second byte and the remaining 3 into the first: 03 40.
std::vector<uint8_t> bcd_bytes(uint32_t value, unsigned bytes) {
  std::vector<uint8_t> out(bytes);
  uint32_t v = value;
  for (unsigned i = bytes; i-- > 0;) {
    out[i] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
    v /= 100;
  }
  // Digits left over mean that the value was too large: 100 in 1 byte leaves 1.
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

// Puts each run of ASCII, spaces included, between the narrow switches: 犬 dog gives 3824, 1F04,
// four characters and 1F05.
Text& Text::narrow_ascii(std::string_view utf8) {
  bool in_run = false;
  while (!utf8.empty()) {
    const size_t n = utf8_char_length(utf8);
    const bool ascii = static_cast<uint8_t>(utf8[0]) < 0x80;
    // The assignment inside the argument updates the state and chooses the switch at once: true
    // opens a run, false closes it.
    if (ascii != in_run) narrow(in_run = ascii);
    chars(utf8.substr(0, n));
    utf8.remove_prefix(n);
  }
  // A run that reaches the end of the text needs its closing switch too, or narrow mode would go
  // on into whatever is appended next.
  if (in_run) narrow(false);
  return *this;
}

Text& Text::word(uint16_t w) {
  append_be16(data_, w);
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
  // The upper end FFFF comes from the 16-bit type. The test stands before the write, so a refused
  // code leaves the text as it was.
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
  // bcd() would refuse such a number as well, but after 1F09 had been appended. Checking first
  // keeps the text whole and names the indent in the message.
  if (n > 9999) throw BookError("indent " + std::to_string(n) + " does not fit in 2 BCD bytes");
  return word(0x1F09).bcd(n, 2);
}

Text& Text::begin_reference() { return word(0x1F42); }

// 1F62h, then the target block as 4 BCD bytes and its offset as 2.
Text& Text::end_reference(Position target) {
  // Both numbers are converted before 1F62 is appended, so one that does not fit throws with the
  // text unchanged.
  std::vector<uint8_t> block = bcd_bytes(target.block, 4), offset = bcd_bytes(target.offset, 2);
  word(0x1F62);
  bytes(block);
  return bytes(offset);
}

namespace {
// Labels of the positions of pictures and sounds; the first byte keeps them
// apart from every entry's label.
std::string picture_label(const std::string& name) { return "\x01picture:" + name; }
std::string sound_label(const std::string& name) { return "\x01sound:" + name; }
std::string sound_end_label(const std::string& name) { return "\x01sound-end:" + name; }
}  // namespace

// Appends 20 bytes: 1F4D, the format, 0001, 8 zero bytes and 6 for the position of the picture.
// That position is known once build_into lays the picture area, so its place is noted under a
// label and left at zero until then.
Text& Text::begin_picture(uint16_t format, const std::string& name) {
  word(0x1F4D).word(format).word(0x0001);
  data_.insert(data_.end(), 8, 0);
  // Taken before the 6 bytes are inserted, since the noted offset is that of their first byte.
  pending_.emplace_back(data_.size(), picture_label(name));
  data_.insert(data_.end(), 6, 0);
  return *this;
}

Text& Text::end_picture() { return word(0x1F6D); }

// A sound carries two positions of 6 bytes, one for its first and one for its last byte. They are
// noted under separate labels, which build_into defines together.
Text& Text::begin_sound(uint8_t type, uint16_t format, const std::string& name) {
  word(0x1F4A).bytes({0, type}).word(format);
  pending_.emplace_back(data_.size(), sound_label(name));
  data_.insert(data_.end(), 6, 0);
  pending_.emplace_back(data_.size(), sound_end_label(name));
  data_.insert(data_.end(), 6, 0);
  return *this;
}

Text& Text::end_sound() { return word(0x1F6A); }

// Leaves 6 zero bytes, the size of the block and offset digits that the Position form writes. The
// label is looked up during the build, so it may belong to an entry added later.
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
  // Noted offsets count from the start of their own Text, so they move by the length already here:
  // a reference at 4 appended to 20 bytes is noted at 24. Otherwise the build would patch the
  // wrong bytes.
  for (const auto& [offset, label] : other.pending_) pending_.emplace_back(base + offset, label);
  return *this;
}

// Where build() writes: memory or a file, with patches of bytes already
// written (the index table, references resolved late).
class Book::Sink {
 public:
  explicit Sink(std::vector<uint8_t>* memory) : memory_(memory) {}
  // The file form starts from the bytes already in the file, so that size() is the length of the
  // whole book in both forms and block numbers can be worked out from it.
  Sink(std::FILE* file, size_t size) : file_(file), size_(size) {}
  size_t size() const { return size_; }
  // A failed write is remembered and not thrown, and the size grows all the same. The layout runs
  // to its end, and build_to then reports the failure.
  void write(const uint8_t* bytes, size_t n) {
    if (memory_)
      memory_->insert(memory_->end(), bytes, bytes + n);
    else if (n && std::fwrite(bytes, 1, n, file_) != n)
      failed_ = true;
    size_ += n;
  }
  // Fills up the last block with zeros; from is where the part began. After a part of 100 bytes it
  // writes 1948. An empty part that began on a block boundary gets a whole block of 2048 with
  // at_least_one, and nothing without it.
  void pad_to_block(bool at_least_one, size_t from) {
    size_t end = (size_ + kBookBlockSize - 1) / kBookBlockSize * kBookBlockSize;
    if (at_least_one && end == from) end += kBookBlockSize;
    static const uint8_t zeros[kBookBlockSize] = {};
    write(zeros, end - size_);
  }
  // Overwrites bytes that have been written before, so the size stays the same.
  void patch(size_t at, const uint8_t* bytes, size_t n) {
    if (memory_) {
      std::copy(bytes, bytes + n, memory_->begin() + static_cast<long>(at));
      return;
    }
    // The second seek goes back to the end of the file, where the next write has to append.
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) ||
        std::fwrite(bytes, 1, n, file_) != n || std::fseek(file_, 0, SEEK_END))
      failed_ = true;
  }
  bool failed() const { return failed_; }
  bool to_file() const { return file_ != nullptr; }

 private:
  std::vector<uint8_t>* memory_ = nullptr;
  std::FILE* file_ = nullptr;
  size_t size_ = 0;
  bool failed_ = false;
};

void Book::check_not_built(const char* operation) const {
  if (built_) throw BookError(std::string(operation) + " after build()");
}

// An entry starts where the one before it ended, without padding, so it may begin inside a block
// and run on into the next. The body begins at block 2: after 5000 bytes the next entry is at
// block 2 + 2 = 4, offset 904.
Position Book::add_entry(const std::string& label, const Text& text) {
  check_not_built("add_entry");
  const Position at{static_cast<uint32_t>(2 + body_bytes_ / kBookBlockSize),
                    static_cast<uint16_t>(body_bytes_ % kBookBlockSize)};
  if (!label.empty()) {
    // Checked before anything is stored, so a refused entry leaves the book as it was. An entry
    // with an empty label is not recorded by name and is reached through the returned position.
    if (positions_.count(label)) throw BookError("label `" + label + "' is used twice");
    positions_[label] = at;
  }
  // Turned into offsets in the whole book, with one block in front for the index table, because
  // the build patches at absolute places.
  for (const auto& [offset, target] : text.pending_)
    body_labels_.emplace_back(kBookBlockSize + body_bytes_ + offset, target);
  if (body_file_) {
    if (!text.data_.empty() &&
        std::fwrite(text.data_.data(), 1, text.data_.size(), body_file_) != text.data_.size())
      body_write_failed_ = true;
  } else {
    body_.insert(body_.end(), text.data_.begin(), text.data_.end());
  }
  body_bytes_ += text.size();
  // Counts entries of text, so that stream_body_to can refuse to come too late. The number in
  // block 1 is kept apart from it, in entry_count_.
  ++entry_count_added_;
  return at;
}

// Makes later entries go straight to the file. The zero block keeps room for the index table,
// which the build writes by seeking to 0, so the file has to be seekable and empty, and build_to
// must be given this same file.
void Book::stream_body_to(std::FILE* file) {
  check_not_built("stream_body_to");
  // Entries already held in memory would be missing from the file.
  if (entry_count_added_) throw BookError("stream_body_to after add_entry");
  body_file_ = file;
  static const uint8_t zeros[kBookBlockSize] = {};
  if (std::fwrite(zeros, 1, kBookBlockSize, file) != kBookBlockSize) body_write_failed_ = true;
}

void Book::set_menu(const Text& text) {
  check_not_built("set_menu");
  // A second call replaces the first menu. References in it are noted during the build, when its
  // place is known.
  menu_ = text;
}

void Book::set_copyright(const Text& text) {
  check_not_built("set_copyright");
  copyright_ = text;
}

void Book::check_index_row(const IndexTableRow& row) const {
  // Trees are numbered from 0 in the order of add_index, and -1 stands for a row with blocks of
  // its own. The size is cast to int because -1 would otherwise be compared as a huge unsigned
  // number. A tree has to be added before a row that names it.
  if (row.tree >= static_cast<int>(trees_.size()))
    throw BookError("an index entry names tree " + std::to_string(row.tree) +
                    ", which was not added");
}

// The limits follow from the fields of the table: two bytes for the number of groups, one for the
// entries of a group and 30 for its name. Every group is checked before the table is stored.
void Book::add_multi_index(const std::vector<MultiIndexGroupRows>& groups) {
  check_not_built("add_multi_index");
  if (groups.size() > 0xFFFF) throw BookError("a multi-index table holds at most 65535 groups");
  for (const MultiIndexGroupRows& g : groups) {
    if (g.entries.size() > 255)
      throw BookError("multi-index group `" + g.name_utf8 + "' has more than 255 entries");
    if (jis_string(g.name_utf8).size() > 30)
      throw BookError("multi-index group name `" + g.name_utf8 + "' is longer than 15 characters");
    for (const IndexTableRow& e : g.entries) check_index_row(e);
  }
  multi_.push_back(groups);
}

void Book::add_index_entry(const IndexTableRow& index_entry) {
  check_not_built("add_index_entry");
  check_index_row(index_entry);
  extra_index_.push_back(index_entry);
}

// Turns a list of items into a fill function for the other add_index. Labels are looked up when
// that function runs in the build, so items may name entries that are added later.
int Book::add_index(const IndexTree& tree) {
  check_not_built("add_index");
  // Check the form's settings now, where the caller can tell the tree.
  IndexTreeWriter check(tree.type, tree.form,
                        tree.form == PageForm::fixed && tree.key_length == 0 ? 1 : tree.key_length,
                        tree.tail_length, tree.continuation);
  // With fixed pages, 0 asks for the length of the longest plain key. Keys inside groups do not
  // count, and without a plain key the length is 2. The writer above got 1 in place of 0, since it
  // is made for its checks and takes no keys.
  unsigned key_length = tree.key_length;
  if (tree.form == PageForm::fixed && key_length == 0)
    for (const IndexItem& item : tree.items)
      if (const auto* k = std::get_if<IndexKey>(&item))
        key_length = std::max(key_length, static_cast<unsigned>(k->key.size()));
  if (tree.form == PageForm::fixed && key_length == 0) key_length = 2;
  IndexTree copy = tree;
  // The function owns a copy of the items, so the caller's tree may go away. It also holds a
  // pointer to this book, which must therefore stay where it is until the build.
  auto fill = [this, copy = std::move(copy)](IndexTreeWriter& w) {
    auto target = [this](const IndexKey& k) {
      return k.label.empty() ? k.position : position_of(k.label);
    };
    for (const IndexItem& item : copy.items) {
      if (const auto* k = std::get_if<IndexKey>(&item)) {
        const Position p = target(*k);
        // A key without a second position uses its first one for both.
        w.add_plain(k->key, p, k->second.value_or(p));
        continue;
      }
      const IndexGroup& g = std::get<IndexGroup>(item);
      // Without a position of its own, the header takes that of the first member. An empty group
      // has none to take and gets a default Position.
      Position second =
          g.header_second.value_or(g.members.empty() ? Position{} : target(g.members.front()));
      w.add_header(g.key, second);
      for (const IndexKey& m : g.members) {
        const Position p = target(m);
        w.add_member(m.key, p, m.second.value_or(p));
      }
    }
  };
  return add_index(tree.type, tree.style, tree.form, key_length, tree.tail_length,
                   tree.continuation, fill);
}

int Book::add_index(uint8_t type, const uint8_t style[3], PageForm form, unsigned key_length,
                    unsigned tail_length, bool continuation,
                    std::function<void(IndexTreeWriter&)> fill) {
  check_not_built("add_index");
  // Made for the checks of its constructor and then dropped, so that bad settings are refused at
  // this call and not in the middle of the build.
  IndexTreeWriter check(type, form, key_length, tail_length, continuation);
  Tree t;
  t.type = type;
  std::copy(style, style + 3, t.style);
  t.form = form;
  t.key_length = key_length;
  t.tail_length = tail_length;
  t.continuation = continuation;
  t.fill = std::move(fill);
  trees_.push_back(std::move(t));
  // This number is what the tree field of an IndexTableRow refers to.
  return static_cast<int>(trees_.size() - 1);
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

void Book::add_picture(const std::string& name, const std::vector<uint8_t>& file) {
  check_not_built("add_picture");
  pictures_.emplace_back(name, file);
}

void Book::add_sound(const std::string& name, const std::vector<uint8_t>& bytes) {
  check_not_built("add_sound");
  sounds_.emplace_back(name, bytes);
}

// The number returned holds for the parts added so far. Text, a menu or a table added later can
// push these blocks back, and build_into compares the two numbers and throws if they differ.
uint32_t Book::add_blocks(const std::vector<uint8_t>& bytes) {
  check_not_built("add_blocks");
  const uint32_t first = next_free_block();
  extra_blocks_.push_back(bytes);
  extra_starts_.push_back(first);
  return first;
}

// Sets the number in the first two bytes of block 1; the rows that follow it are not changed.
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
  if (body_file_) throw BookError("build() of a book whose body text is streamed (use build_to)");
  std::vector<uint8_t> out;
  Sink sink(&out);
  build_into(sink);
  return out;
}

void Book::build_to(std::FILE* file) {
  if (!body_file_) {
    // build_into makes the same check, but the body text would be in the file by then.
    check_not_built("build");
    static const uint8_t zeros[kBookBlockSize] = {};
    if (std::fwrite(zeros, 1, kBookBlockSize, file) != kBookBlockSize) body_write_failed_ = true;
    if (!body_.empty() && std::fwrite(body_.data(), 1, body_.size(), file) != body_.size())
      body_write_failed_ = true;
    // The text is in the file now, so its memory is given back before the trees are built.
    // body_bytes_ still holds the length that the layout needs.
    body_.clear();
    body_.shrink_to_fit();
  } else if (file != body_file_) {
    throw BookError("build_to() on another file than the streamed body text");
  }
  // The size starts behind the body text, so build_into sees that it is above zero and does not
  // write block 1 and the body again.
  Sink sink(file, kBookBlockSize + body_bytes_);
  build_into(sink);
  // The flush brings out errors of writes that were still in the stream's buffer.
  if (body_write_failed_ || sink.failed() || std::fflush(file))
    throw BookError("cannot write the book file");
}

void Book::build_into(Sink& sink) {
  check_not_built("build");
  // Set before the layout begins, so a book whose build threw halfway cannot be built again on top
  // of half-filled state.
  built_ = true;

  const size_t entries = 1 + (menu_ ? 1 : 0) + (copyright_ ? 1 : 0) + multi_.size() +
                         trees_.size() + extra_index_.size();
  if (entries > static_cast<size_t>(kMaxIndexEntries))
    throw BookError("the index table holds at most 127 entries; this book needs " +
                    std::to_string(entries));

  // Block 1 and the body text (already written when the body streams or the
  // file sink took it).
  if (sink.size() == 0) {
    static const uint8_t zeros[kBookBlockSize] = {};
    sink.write(zeros, kBookBlockSize);
    sink.write(body_.data(), body_.size());
  }
  // Blocks are numbered from 1, so a size of 2048 gives block 2. The answer is the next free block
  // as long as the size is a whole number of blocks, which the padding in place() sees to.
  auto block_now = [&sink]() { return static_cast<uint32_t>(sink.size() / kBookBlockSize + 1); };
  // Places a part from a block start; returns its first block.
  auto place = [&](const std::vector<uint8_t>& bytes, bool at_least_one) {
    const uint32_t first = block_now();
    const size_t from = sink.size();
    sink.write(bytes.data(), bytes.size());
    sink.pad_to_block(at_least_one, from);
    return first;
  };
  std::vector<std::pair<size_t, std::string>> labels = body_labels_;
  auto note_labels = [&labels](const Text& text, size_t base) {
    for (const auto& [offset, label] : text.pending_) labels.emplace_back(base + offset, label);
  };

  body_start_ = 2;
  // Measured from the end of block 1, so that a book without text still gets one empty body block,
  // as next_free_block assumes.
  sink.pad_to_block(true, kBookBlockSize);
  const uint32_t body_blocks = block_now() - 2;

  std::vector<IndexTableRow> table;
  table.push_back(IndexTableRow{0x00, {0, 0, 0}, body_start_, body_blocks, -1});
  auto place_text = [&](const Text& text, uint8_t type) {
    // Has to come before place(), while the size is still the start of this text.
    note_labels(text, sink.size());
    const uint32_t first = place(text.data_, true);
    table.push_back(IndexTableRow{type, {0, 0, 0}, first, block_now() - first, -1});
    return first;
  };
  if (menu_) menu_block_ = place_text(*menu_, 0x01);
  if (copyright_) copyright_block_ = place_text(*copyright_, 0x02);

  // Multi-index entries that name a tree are patched once the trees are laid.
  std::vector<std::pair<size_t, IndexTableRow>> tree_entries;
  for (const auto& groups : multi_) {
    std::vector<uint8_t> bytes(multi_index_bytes(groups), 0);
    put_be16(bytes.data(), static_cast<uint32_t>(groups.size()));
    size_t at = 16;
    const size_t base = sink.size();
    for (const MultiIndexGroupRows& g : groups) {
      // The count fits into one byte, and the name into the 30 bytes from 2 on, because
      // add_multi_index has refused anything larger.
      bytes[at] = static_cast<uint8_t>(g.entries.size());
      const std::vector<uint8_t> name = jis_string(g.name_utf8);
      std::copy(name.begin(), name.end(), bytes.begin() + static_cast<long>(at + 2));
      at += 32;
      for (const IndexTableRow& index_entry : g.entries) {
        put_index_entry(bytes.data() + at, index_entry);
        // The row has just been written with the blocks it came with. Its place in the book is
        // kept so that the real blocks of the tree can go over it.
        if (index_entry.tree >= 0) tree_entries.emplace_back(base + at, index_entry);
        at += 16;
      }
    }
    const uint32_t first = place(bytes, true);
    multi_blocks_.push_back(first);
    table.push_back(IndexTableRow{0xFF, {0, 0, 0}, first, block_now() - first, -1});
  }

  for (size_t i = 0; i < extra_blocks_.size(); ++i) {
    // An empty chunk takes no block, the same as in next_free_block; otherwise the comparison
    // below would fail.
    const uint32_t first = place(extra_blocks_[i], false);
    if (first != extra_starts_[i])
      throw BookError("blocks added as block " + std::to_string(extra_starts_[i]) +
                      " land at block " + std::to_string(first) +
                      ": a part was added after add_blocks()");
  }

  // The pictures, then the sounds, each an area of its own.
  auto position_at = [](size_t book_offset) {
    return Position{static_cast<uint32_t>(book_offset / kBookBlockSize + 1),
                    static_cast<uint16_t>(book_offset % kBookBlockSize)};
  };
  if (!pictures_.empty()) {
    std::vector<uint8_t> area;
    const size_t base = sink.size();
    for (const auto& [name, file] : pictures_) {
      // Points at the word data, 8 bytes before the picture itself. The size behind that word is
      // little-endian, unlike the numbers of the index table: a picture of 62 bytes has 3E 00 00
      // 00, and the next one starts 70 bytes further on.
      media_positions_[picture_label(name)] = position_at(base + area.size());
      const uint32_t n = static_cast<uint32_t>(file.size());
      area.insert(area.end(),
                  {'d', 'a', 't', 'a', static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)});
      area.insert(area.end(), file.begin(), file.end());
    }
    const uint32_t first = place(area, true);
    table.push_back(IndexTableRow{0xD2, {0, 0, 0}, first, block_now() - first, -1});
  }
  if (!sounds_.empty()) {
    std::vector<uint8_t> area;
    const size_t base = sink.size();
    for (const auto& [name, bytes] : sounds_) {
      media_positions_[sound_label(name)] = position_at(base + area.size());
      // The end is the last byte of the sound and not the one after it: 46 bytes from offset 0 end
      // at 45. An empty sound ends where it starts, which also keeps the subtraction from wrapping
      // around.
      media_positions_[sound_end_label(name)] =
          position_at(base + area.size() + (bytes.empty() ? 0 : bytes.size() - 1));
      area.insert(area.end(), bytes.begin(), bytes.end());
    }
    const uint32_t first = place(area, true);
    table.push_back(IndexTableRow{0xD8, {0, 0, 0}, first, block_now() - first, -1});
  }

  // The trees, one at a time: built, written and let go.
  for (Tree& t : trees_) {
    IndexTreeWriter writer(t.type, t.form, t.key_length, t.tail_length, t.continuation);
    // A book written to a file keeps the leaf pages of the tree being
    // built in a temporary file too.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill(sink.to_file() ? std::tmpfile() : nullptr,
                                                          &std::fclose);
    // For a book in memory a null pointer is the normal case, so the error needs both conditions.
    // The temporary file is closed, and thereby removed, at the end of each turn of the loop.
    if (sink.to_file() && !spill) throw BookError("cannot open a temporary file");
    writer.spill_to(spill.get());
    t.fill(writer);
    // finish() is given the start block, so the sink must already stand where the tree will go.
    // The pages that finish() returns are written first and the leaf pages after them.
    t.start = block_now();
    const std::vector<uint8_t> upper = writer.finish(t.start);
    sink.write(upper.data(), upper.size());
    writer.write_leaves([&sink](const uint8_t* bytes, size_t n) { sink.write(bytes, n); });
    t.blocks = writer.block_count();
    // Frees what the function holds, such as the copied items, before the next tree is built.
    t.fill = nullptr;
    table.push_back(
        IndexTableRow{t.type, {t.style[0], t.style[1], t.style[2]}, t.start, t.blocks, -1});
  }
  // Works on a copy of the row and gives it the blocks of its tree; a row without a tree comes
  // back as it was. It can be used once the loop above has set start and blocks of the trees.
  auto resolved = [this](IndexTableRow e) {
    if (e.tree >= 0) {
      e.start_block = trees_[static_cast<size_t>(e.tree)].start;
      e.block_count = trees_[static_cast<size_t>(e.tree)].blocks;
    }
    return e;
  };
  for (const auto& [at, e] : tree_entries) {
    uint8_t bytes[16];
    put_index_entry(bytes, resolved(e));
    sink.patch(at, bytes, 16);
  }

  // References, now that every label is known.
  for (const auto& [at, label] : labels) {
    // Labels of pictures and sounds begin with the byte 01, and they are tried before the labels
    // of entries.
    const auto media = media_positions_.find(label);
    if (media != media_positions_.end()) {
      std::vector<uint8_t> target = bcd_bytes(media->second.block, 4);
      const std::vector<uint8_t> within = bcd_bytes(media->second.offset, 2);
      target.insert(target.end(), within.begin(), within.end());
      // Four bytes of block and two of offset, which exactly fill the 6 zero bytes that Text left
      // open.
      sink.patch(at, target.data(), target.size());
      continue;
    }
    // Such a label was not found among the media, so nothing was added under it. The message shows
    // what follows the colon, the name as the caller gave it.
    if (!label.empty() && label[0] == '\x01')
      throw BookError("no picture or sound named `" + label.substr(label.find(':') + 1) + "'");
    // Asked first so that the message can speak of a reference; position_of would throw a more
    // general one.
    if (!has_label(label))
      throw BookError("a reference names `" + label + "', which no entry has as label");
    std::vector<uint8_t> target = bcd_bytes(position_of(label).block, 4);
    const std::vector<uint8_t> within = bcd_bytes(position_of(label).offset, 2);
    target.insert(target.end(), within.begin(), within.end());
    sink.patch(at, target.data(), target.size());
  }

  // Added behind the rows of the trees and resolved here, since they may name a tree.
  for (const IndexTableRow& e : extra_index_) table.push_back(resolved(e));
  uint8_t block1[kBookBlockSize] = {};
  put_be16(block1, static_cast<uint16_t>(entry_count_ ? *entry_count_
                                                      : static_cast<int16_t>(table.size())));
  for (size_t k = 0; k < table.size(); ++k) put_index_entry(block1 + 16 + 16 * k, table[k]);
  // Goes over the zeros that were written at the start, because the blocks of the trees were not
  // known until now.
  sink.patch(0, block1, kBookBlockSize);
}

}  // namespace authoring
