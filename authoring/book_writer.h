// The book writer: builds a book file as dic reads it (the index table of
// block 1, body text with every control code, menu and copyright texts,
// multi-index tables), from C++ (tests) or from the book source format
// (book_source.h), and search index trees in every page form (index_tree.h).
//
// Layout of a built book, block by block:
//   1        the index table
//   2..      the body text: the entries' texts one after another
//   then     the menu text, the copyright text, each from a block start
//   then     each multi-index table, each from a block start
//   then     any extra blocks added with add_blocks()
//   then     each index tree added with add_index(), one after the other
//            (index_tree.h tells their pages)
//
// Every part takes at least one block (a part with no bytes is one block of
// zeros, so its start block always exists); each part is padded with zeros to
// a whole block, so a text that does not fill its last block ends there (the
// decoder reads the word 0000h as the end). A text stored up to the last byte
// of its last block runs on into the next part unless it ends itself.
//
// Index table (block 1), numbers big-endian:
//   0   2   number of entries (set_entry_count() overrides it)
//   2   14  zero
//   16  16  entry 0, then entry 1, ...; at most 127 entries fit
// Index table entry (16 bytes):
//   0 type, 1 zero, 2-5 start block, 6-9 block count, 10 zero,
//   11-13 key-style bytes 1-3, 14-15 zero
// Entries written, in this order: 00h body text, 01h menu (when set),
// 02h copyright (when set), FFh for each multi-index table, one for each
// index tree, then the entries given with add_index_entry().
//
// Multi-index table, from a block start:
//   0   2   number of groups; 2-15 zero
//   then per group a 32-byte record: 0 number of entries n, 1 zero,
//       2-31 the group name as JIS X 0208 (at most 15 characters, zero
//       filled); followed by the group's n entries in the index table entry
//       layout above.
//
// Misuse (an unknown or repeated label, a value that its field cannot hold,
// more than 127 index entries, a second build()) throws BookError with a
// message that says what is wrong.
//
#ifndef DIC_AUTHORING_BOOK_WRITER_H_
#define DIC_AUTHORING_BOOK_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/index_tree.h"

namespace authoring {

constexpr size_t kBookBlockSize = 2048;
constexpr int kMaxIndexEntries = 127;   // (2048 - 16) / 16
constexpr uint16_t kGetaMark = 0x222E;  // 〓, written for a character with no JIS code

// Thrown on misuse of Text and Book.
class BookError : public std::runtime_error {
 public:
  explicit BookError(const std::string& what) : std::runtime_error(what) {}
};

// JIS X 0208 code of a character given in UTF-8 (ASCII is widened to its
// full-width form first); 0 when the character has none.
//
// Widening follows the program's own tables: space to the full-width space
// 2121h, digits and letters to their full-width forms, other printable ASCII
// to the full-width punctuation (' and ` to ’, " to ”, \ to ￥, ~ to ￣), and
// half-width katakana one by one to full-width katakana (ﾞ and ﾟ become ゛
// and ゜, not combined with the kana before them), so that text written here
// and keys typed into dic widen alike. Other characters go through iconv
// (EUC-JP, then EUC-JP-MS for the Microsoft and NEC forms such as ～ and ①).
// Control characters, invalid UTF-8 and a string of more than one character
// have none.
uint16_t jis_of(std::string_view utf8_char);

// The JIS X 0208 code of a single byte as the program widens it (20h-7Fh
// and A0h-DFh, the latter read as half-width katakana), or 0.
uint16_t jis_of_byte(uint8_t byte);

// JIS string (two bytes a character, high byte first, no terminator) of a
// UTF-8 text, each character widened and converted as jis_of() does; a
// character with no code becomes 〓 (222Eh).
std::vector<uint8_t> jis_string(std::string_view utf8);

// Splits off the first UTF-8 character of text (one byte for an invalid
// sequence); returns its length, 0 at the end.
size_t utf8_char_length(std::string_view text);

// BCD bytes of a value: two decimal digits a byte, high nibble first;
// throws BookError when the value has more than 2 * bytes digits.
std::vector<uint8_t> bcd_bytes(uint32_t value, unsigned bytes);

// A text in the body text format, as a sequence of big-endian words and
// parameter bytes.
class Text {
 public:
  Text& chars(std::string_view utf8);  // each character as its JIS X 0208 word (〓 if none)
  // As chars(), with each run of ASCII characters between 1F04h and 1F05h,
  // so that dic shows it half-width (the usual form of Latin text in books).
  Text& narrow_ascii(std::string_view utf8);
  Text& word(uint16_t w);                           // one raw word
  Text& bytes(std::initializer_list<uint8_t> raw);  // raw bytes (parameters, broken data)
  Text& bytes(const std::vector<uint8_t>& raw);
  Text& bcd(uint32_t value, unsigned bytes);      // a BCD parameter of that many bytes
  Text& gaiji(uint16_t code);                     // an external character, A121h or above
  Text& line_break();                             // 1F0Ah
  Text& begin_heading(uint16_t w = 0x0100);       // 1F41h w
  Text& end_heading();                            // 1F61h
  Text& narrow(bool on);                          // 1F04h / 1F05h
  Text& indent(unsigned n);                       // 1F09h with n as two BCD bytes
  Text& begin_reference();                        // 1F42h
  Text& end_reference(Position target);           // 1F62h, block as 4 BCD bytes, offset as 2
  Text& end_reference(const std::string& label);  // target resolved by Book::build()
  Text& end_of_text();                            // 1F03h
  // A colour graphic: 1F4Dh, the format (0009h BMP, 1209h JPEG), 0001h,
  // eight zero bytes and the position of the picture Book::add_picture()
  // stores under the name; the caption follows, then end_picture() (1F6Dh).
  Text& begin_picture(uint16_t format, const std::string& name);
  Text& end_picture();
  // A sound: 1F4Ah, a zero byte, the type (1 WAVE, 2 MIDI), the format
  // word, the positions of the first and last byte of the sound
  // Book::add_sound() stores under the name; the caption, then end_sound()
  // (1F6Ah).
  Text& begin_sound(uint8_t type, uint16_t format, const std::string& name);
  Text& end_sound();

  // Shorthands: 1F42h, the characters, 1F62h with the label's position.
  Text& reference(const std::string& label, std::string_view utf8);
  // Heading start, the characters, heading end, line break.
  Text& heading_line(std::string_view utf8);
  // Appends another text, with its labels still to be resolved.
  Text& append(const Text& other);

  const std::vector<uint8_t>& data() const { return data_; }
  size_t size() const { return data_.size(); }
  // The labels referenced and not yet resolved, with the offsets in data()
  // of their 6 BCD bytes.
  const std::vector<std::pair<size_t, std::string>>& pending_labels() const { return pending_; }

 private:
  friend class Book;
  std::vector<uint8_t> data_;
  // Offsets in data_ of 6-byte BCD targets still to fill, with their labels.
  std::vector<std::pair<size_t, std::string>> pending_;
};

// One entry of the index table, written as given; with tree set to a handle
// of add_index(), its start block and block count are that tree's.
struct IndexTableRow {
  uint8_t type = 0;
  uint8_t style[3] = {0, 0, 0};
  uint32_t start_block = 0;
  uint32_t block_count = 0;
  int tree = -1;
};

// One group of a multi-index table.
struct MultiIndexGroupRows {
  std::string name_utf8;
  std::vector<IndexTableRow> entries;
};

class Book {
 public:
  // Appends an entry to the body text and returns where it begins; its
  // position can be referenced by label. A heading, a line break, the body
  // and a line break make a usual entry; the text is stored exactly as
  // built. An empty label makes an entry that cannot be referenced.
  Position add_entry(const std::string& label, const Text& text);
  void set_menu(const Text& text);
  void set_copyright(const Text& text);
  // A multi-index table (type FFh in the index table) with its groups.
  void add_multi_index(const std::vector<MultiIndexGroupRows>& groups);
  // Extra index-table entries, written after the generated ones in order.
  void add_index_entry(const IndexTableRow& index_entry);
  // Whole blocks appended at the end of the book; returns the first block's
  // number (valid after the parts before it are fixed, i.e. at build()).
  // Used for hand-made data. build() refuses the book when a part added
  // later moved these blocks from the number returned.
  uint32_t add_blocks(const std::vector<uint8_t>& bytes);
  // A picture's file bytes (BMP or JPEG) under a name for
  // Text::begin_picture(); the pictures are written at build() as one area
  // (index table D2h), each as "data", its length (low byte first) and its
  // bytes.
  void add_picture(const std::string& name, const std::vector<uint8_t>& file);
  // A sound's bytes under a name for Text::begin_sound(), stored as given
  // (a WAVE file from its "fmt " chunk on, as books keep it) in one area
  // (index table D8h).
  void add_sound(const std::string& name, const std::vector<uint8_t>& bytes);
  // Overrides the entry count written at offset 0 of the index table.
  void set_entry_count(int16_t count);

  // An index tree with its index-table entry; the keys' labels are resolved
  // at build(). Returns a handle for IndexTableRow::tree.
  int add_index(const IndexTree& tree);
  // An index tree whose leaf entries fill() gives to the writer at build(),
  // one tree at a time, so that a large book need not hold every key in
  // the tree's form.
  int add_index(uint8_t type, const uint8_t style[3], PageForm form, unsigned key_length,
                unsigned tail_length, bool continuation,
                std::function<void(IndexTreeWriter&)> fill);

  // The block that add_blocks() would give now: the parts so far, laid out.
  uint32_t next_free_block() const;

  // Writes the body text straight to file (from its second block on) as
  // entries are added, instead of keeping it; build_to() must then write
  // the rest to the same file. Call before the first add_entry().
  void stream_body_to(std::FILE* file);

  // Lays the book out; the result is a whole number of 2048-byte blocks.
  // May be called once.
  std::vector<uint8_t> build();
  // The same, written to a seekable file opened for writing;
  // throws BookError when a write fails.
  void build_to(std::FILE* file);

  // Where an entry's text begins: valid from add_entry() on, since the body
  // text comes first and entries never move.
  Position position_of(const std::string& label) const;
  bool has_label(const std::string& label) const { return positions_.count(label) != 0; }
  // Where the next add_entry() puts its entry.
  Position next_entry_position() const {
    return Position{static_cast<uint32_t>(2 + body_bytes_ / kBookBlockSize),
                    static_cast<uint16_t>(body_bytes_ % kBookBlockSize)};
  }
  size_t entry_count() const { return entry_count_added_; }
  // After build(): where each part starts.
  uint32_t body_start_block() const { return body_start_; }
  uint32_t menu_block() const { return menu_block_; }
  uint32_t copyright_block() const { return copyright_block_; }
  // After build(): the first block of each multi-index table, in order.
  const std::vector<uint32_t>& multi_index_blocks() const { return multi_blocks_; }
  // After build(): an index tree's first block and block count.
  uint32_t index_start_block(int tree) const { return trees_.at(static_cast<size_t>(tree)).start; }
  uint32_t index_block_count(int tree) const { return trees_.at(static_cast<size_t>(tree)).blocks; }

 private:
  class Sink;
  struct Tree {
    uint8_t type = 0;
    uint8_t style[3] = {0, 0, 0};
    PageForm form = PageForm::variable;
    unsigned key_length = 0, tail_length = 0;
    bool continuation = false;
    std::function<void(IndexTreeWriter&)> fill;
    uint32_t start = 0, blocks = 0;
  };
  void check_not_built(const char* operation) const;
  void build_into(Sink& sink);
  void check_index_row(const IndexTableRow& row) const;

  std::vector<uint8_t> body_;  // unless streamed
  std::vector<std::pair<size_t, std::string>>
      body_labels_;  // book offsets of references to resolve
  std::FILE* body_file_ = nullptr;
  bool body_write_failed_ = false;
  size_t entry_count_added_ = 0;
  std::optional<Text> menu_, copyright_;
  std::vector<std::vector<MultiIndexGroupRows>> multi_;
  std::vector<IndexTableRow> extra_index_;
  std::vector<std::vector<uint8_t>> extra_blocks_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures_, sounds_;
  std::map<std::string, Position> media_positions_;  // by their labels, at build()
  std::vector<uint32_t> extra_starts_;               // block numbers that add_blocks() returned
  std::vector<Tree> trees_;
  std::optional<int16_t> entry_count_;
  std::map<std::string, Position> positions_;
  size_t body_bytes_ = 0;
  bool built_ = false;
  uint32_t body_start_ = 0, menu_block_ = 0, copyright_block_ = 0;
  std::vector<uint32_t> multi_blocks_;
};

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_WRITER_H_
