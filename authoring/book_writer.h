// The book writer: builds a book file as dic reads it (the index table of
// block 1, body text with every control code, menu and copyright texts,
// multi-index tables), from C++ (tests) or from the book source format
// (book_source.h). Index trees come later; the layout leaves room for them:
// every part of the book starts on a block of its own, and index entries may
// point anywhere.
//
// Layout of a built book, block by block:
//   1        the index table
//   2..      the body text: the entries' texts one after another
//   then     the menu text, the copyright text, each from a block start
//   then     each multi-index table, each from a block start
//   then     any extra blocks added with add_blocks()
#ifndef DIC_AUTHORING_BOOK_WRITER_H_
#define DIC_AUTHORING_BOOK_WRITER_H_

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace authoring {

struct Position {
  uint32_t block = 0;
  uint16_t offset = 0;
};

// JIS X 0208 code of a character given in UTF-8 (ASCII is widened to its
// full-width form first); 0 when the character has none.
uint16_t jis_of(std::string_view utf8_char);

// JIS string (two bytes a character, high byte first, no terminator) of a
// UTF-8 text, each character widened and converted as jis_of() does.
std::vector<uint8_t> jis_string(std::string_view utf8);

// A text in the body text format, as a sequence of big-endian words and
// parameter bytes.
class Text {
 public:
  Text& chars(std::string_view utf8);   // each character as its JIS X 0208 word
  Text& word(uint16_t w);                // one raw word
  Text& bytes(std::initializer_list<uint8_t> raw);  // raw bytes (parameters, broken data)
  Text& gaiji(uint16_t code);            // an external character, A121h or above
  Text& line_break();                    // 1F0Ah
  Text& begin_heading(uint16_t w = 0x0100);  // 1F41h w
  Text& end_heading();                   // 1F61h
  Text& narrow(bool on);                 // 1F04h / 1F05h
  Text& indent(unsigned n);              // 1F09h with n as two BCD bytes
  Text& begin_reference();               // 1F42h
  Text& end_reference(Position target);  // 1F62h, block as 4 BCD bytes, offset as 2
  Text& end_reference(const std::string& label);  // target resolved by Book::build()
  Text& end_of_text();                   // 1F03h

  const std::vector<uint8_t>& data() const { return data_; }

 private:
  friend class Book;
  std::vector<uint8_t> data_;
  // Offsets in data_ of 6-byte BCD targets still to fill, with their labels.
  std::vector<std::pair<size_t, std::string>> pending_;
};

// One entry of the index table, written as given.
struct IndexSpec {
  uint8_t type = 0;
  uint8_t style[3] = {0, 0, 0};
  uint32_t start_block = 0;
  uint32_t block_count = 0;
};

// One group of a multi-index table.
struct MultiIndexGroupSpec {
  std::string name_utf8;
  std::vector<IndexSpec> entries;
};

class Book {
 public:
  // Appends an entry to the body text; its position can be referenced by
  // label. A heading, a line break, the body and a line break make a
  // usual entry; the text is stored exactly as built.
  void add_entry(const std::string& label, const Text& text);
  void set_menu(const Text& text);
  void set_copyright(const Text& text);
  // A multi-index table (type FFh in the index table) with its groups.
  void add_multi_index(const std::vector<MultiIndexGroupSpec>& groups);
  // Extra index-table entries, written after the generated ones in order.
  void add_index_entry(const IndexSpec& spec);
  // Whole blocks appended at the end of the book; returns the first block's
  // number (valid after the parts before it are fixed, i.e. at build()).
  // Used for index trees and hand-made data.
  uint32_t add_blocks(const std::vector<uint8_t>& bytes);
  // Overrides the entry count written at offset 0 of the index table.
  void set_entry_count(int16_t count);

  // Lays the book out; the result is a whole number of 2048-byte blocks.
  std::vector<uint8_t> build();

  // After build(): where an entry's text begins, and where each part starts.
  Position position_of(const std::string& label) const;
  uint32_t body_start_block() const { return body_start_; }
  uint32_t menu_block() const { return menu_block_; }
  uint32_t copyright_block() const { return copyright_block_; }

 private:
  struct Entry {
    std::string label;
    Text text;
  };
  std::vector<Entry> entries_;
  std::optional<Text> menu_, copyright_;
  std::vector<std::vector<MultiIndexGroupSpec>> multi_;
  std::vector<IndexSpec> extra_index_;
  std::vector<std::vector<uint8_t>> extra_blocks_;
  std::optional<int16_t> entry_count_;
  std::map<std::string, Position> positions_;
  uint32_t body_start_ = 0, menu_block_ = 0, copyright_block_ = 0;
};

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_WRITER_H_
