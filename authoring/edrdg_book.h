// What the books of the EDRDG's dictionary files other than EDICT (ENAMDICT,
// KANJIDIC) share besides EDICT's line reading (authoring/edict_book.h): the
// menu (what the book is, where its data comes from and its licence, how to
// search it, references to sample entries) and the copyright notice.
#ifndef DIC_AUTHORING_EDRDG_BOOK_H_
#define DIC_AUTHORING_EDRDG_BOOK_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"

namespace authoring {

// Writes EUC-JP text, each run of ASCII half-width (between 1F04h and
// 1F05h); a character outside JIS X 0208 becomes 〓 and counts in substituted.
void put_eucjp_text(Text& text, std::string_view eucjp, size_t& substituted);

// The menu of such a book (each line given fits in 80 columns):
//   TITLE
//
//   ABOUT...
//   Data: SOURCE
//   Licence: the EDRDG's, CC BY-SA 4.0 ...
//
//   How to search: SEARCHING...
//
//   Examples:
//     SAMPLE (a reference to its entry)...
struct EdrdgMenu {
  std::string title;  // UTF-8, each line below too
  std::vector<std::string> about;
  std::vector<std::string> source;
  std::vector<std::string> searching;
  std::vector<std::pair<std::vector<uint8_t>, Position>> samples;  // JIS text, entry
  Text text() const;
};

// The copyright notice: the file's header (its fields between slashes, one
// a line, in EUC-JP), the licence, and that dicbook wrote the book from
// written_from ("a KANJIDIC file").
Text edrdg_copyright(std::string_view header, const char* written_from, size_t& substituted);

}  // namespace authoring

#endif  // DIC_AUTHORING_EDRDG_BOOK_H_
