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
  int line = 0;             // line number in the source (0 when made by a program)
  bool heading = false;     // an @heading line: the markup is the heading's text
  std::string markup;       // without the line end and the joining backslash
  bool line_break = true;   // false when the line ended with a backslash
};

// An entry, the menu or the copyright notice.
struct SourceText {
  int line = 0;
  std::string label;  // entries only; may be empty
  std::vector<SourceLine> lines;
};

struct SourceBook {
  bool ascii_narrow = false;  // @ascii narrow: ASCII runs are written half-width
  std::vector<SourceText> entries;
  std::optional<SourceText> menu, copyright;
  std::vector<std::vector<MultiIndexGroupSpec>> multi_indexes;
  std::vector<IndexSpec> extra_index;
  std::optional<int16_t> entry_count;
};

// Reads a source text. Checks everything a book needs (markup, characters,
// labels, limits), so that make_book() cannot fail on its result. Returns 0,
// or -1 with "file:line: message" in error.
int parse_book_source(std::string_view text, const std::string& file_name, SourceBook& book,
                      std::string& error);

// Lays a parsed source out as a book (the bytes of the book file). Returns 0,
// or -1 with a message in error.
int make_book(const SourceBook& source, std::vector<uint8_t>& out, std::string& error);

// Adds a parsed source's parts to a Book (which may then get more).
int add_source_to_book(const SourceBook& source, Book& book, std::string& error);

// The source text of a SourceBook; parse_book_source() reads it back into a
// book that lays out the same.
std::string write_book_source(const SourceBook& book);

// Plain text as markup: braces doubled.
std::string escape_markup(std::string_view utf8);

// Compiles one text's lines (an entry, the menu, the copyright notice) into
// body text. Returns 0, or -1 with "file:line: message" in error (file_name
// may be empty, and is then left out with its colon).
int compile_source_text(const SourceText& text, bool ascii_narrow, const std::string& file_name,
                        Text& out, std::string& error);

}  // namespace authoring

#endif  // DIC_AUTHORING_BOOK_SOURCE_H_
