// The book source format: a UTF-8 text, written by hand or by a program, from
// which dicbook writes a book (see authoring/BOOK_SOURCE.md for the format).
// A source is read into a SourceBook, which keeps every text line in its
// markup form, so that it can be written back unchanged, and is then laid
// out with the book writer.
#ifndef DIC_AUTHORING_BOOK_SOURCE_H_
#define DIC_AUTHORING_BOOK_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_writer.h"

namespace authoring {

// One line of a text record, in markup form.
struct SourceLine {
  int line = 0;            // line number in the source (0 when made by a program)
  bool heading = false;    // an @heading line: the markup is the heading's text
  std::string markup;      // without the line end and the joining backslash
  bool line_break = true;  // false when the line ended with a backslash
};

// A search word of an entry in one index tree (an @key line).
struct SourceKey {
  int line = 0;
  std::string tree;  // the tree's name
  std::string word;  // UTF-8, as written
};

// An entry, the menu or the copyright notice.
struct SourceText {
  int line = 0;
  std::string label;  // entries only; may be empty
  std::vector<SourceLine> lines;
  std::vector<SourceKey> keys;  // entries only
};

// An index tree (a @tree line): its index-table entry and page form; its
// keys come from the entries' @key lines.
struct SourceTree {
  int line = 0;
  std::string name;
  uint8_t type = 0;
  uint8_t style[3] = {0, 0, 0};
  PageForm form = PageForm::variable;
  unsigned key_length = 0;   // fixed: L, 0 for the longest key
  unsigned tail_length = 0;  // 0: by form and type
  bool continuation = false;
};

// A picture or a sound (a @picture or @sound line): its name for the
// {picture:NAME} and {sound:NAME} markup and its file; the bytes the book
// stores come from load_source_media().
struct SourceMedia {
  int line = 0;
  bool sound = false;
  std::string name;
  std::string file;  // as written: relative to the source's folder, or absolute
  bool loaded = false;
  uint16_t format = 0;         // a picture: 0009h BMP, 1209h JPEG; a sound: its format word
  uint8_t type = 0;            // a sound: 1 WAVE, 2 MIDI
  std::vector<uint8_t> bytes;  // as the book stores them (a WAVE from its first chunk on)
};

struct SourceBook {
  bool ascii_narrow = false;  // @ascii narrow: ASCII runs are written half-width
  std::vector<SourceText> entries;
  std::optional<SourceText> menu, copyright;
  std::vector<SourceTree> trees;
  // Index entries that name a tree hold its position in trees as their tree.
  std::vector<std::vector<MultiIndexGroupRows>> multi_indexes;
  std::vector<IndexTableRow> extra_index;
  std::optional<int16_t> entry_count;
  std::vector<SourceMedia> media;
};

// Reads a source text. Checks everything a book needs (markup, characters,
// labels, limits), so that make_book() cannot fail on its result. Returns 0,
// or -1 with "file:line: message" in error.
int parse_book_source(std::string_view text, const std::string& file_name, SourceBook& book,
                      std::string& error);

// Reads the files of a parsed source's pictures and sounds, named relative
// to the folder of the source file source_path: a picture is a BMP or a
// JPEG file, stored whole; a sound a WAVE file (stored from its first chunk
// on, with a format word from its "fmt " chunk) or a MIDI file (stored
// whole). Returns 0, or -1 with "file:line: message" in error.
int load_source_media(SourceBook& book, const std::string& source_path, std::string& error);

// Lays a parsed source out as a book (the bytes of the book file); its
// pictures and sounds must have been loaded. Returns 0, or -1 with a
// message in error.
int make_book(const SourceBook& source, std::vector<uint8_t>& out, std::string& error);

// Adds a parsed source's parts to a Book (which may then get more).
int add_source_to_book(const SourceBook& source, Book& book, std::string& error);

// The source text of a SourceBook; parse_book_source() reads it back into a
// book that lays out the same.
std::string write_book_source(const SourceBook& book);

// The items of a tree from the words of entries at the given positions:
// each word widened, reversed for a suffix index, folded by the tree's style
// bytes. Variable and fixed trees get one key for each word and entry;
// grouped trees group the entries whose words fold alike under the folded
// header, each member with its own written form (a word that is its folded
// form and the only one stays a plain entry); word-grouped trees group the
// entries of one folded word (a word of one entry stays plain). In index
// order, a word given twice for an entry once.
struct KeyedEntry {
  Position position;
  std::string word;  // UTF-8
};
std::vector<IndexItem> index_items(const SourceTree& tree, const std::vector<KeyedEntry>& words);

// Plain text as markup: braces doubled.
std::string escape_markup(std::string_view utf8);

// Compiles one text's lines (an entry, the menu, the copyright notice) into
// body text. Returns 0, or -1 with "file:line: message" in error (file_name
// may be empty, and is then left out with its colon).
int compile_source_text(const SourceText& text, bool ascii_narrow, const std::string& file_name,
                        Text& out, std::string& error);

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_SOURCE_H_
