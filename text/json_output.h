// The results as JSON lines (--json): for each hit of a search one object on
// a line of its own, then one for the keyword with its hit count, written to
// standard output in UTF-8 whatever the user's charset (past the console's
// conversion, through its reporting of failed writes).
//
//   {"dictionary":1,"title":"EDICT","keyword":"water","heading":"水 [みず]",
//    "text":["水 [みず]","(n) water"],"references":[{"number":1,"block":9,
//    "offset":20}],"block":5,"offset":112}
//   {"dictionary":1,"title":"EDICT","keyword":"water","hits":1}
//
// "text" holds the entry's lines as the display decodes them (mapped gaiji
// as their text, references with their numbers); a line with a gaiji that no
// map names is an array of strings and {"gaiji":"A121"} objects (with
// "half":true for a half-width gaiji, which a map names A121H). "heading"
// is the first line. A hit found by a dictionary form of the keyword, not as
// typed, adds "dictionary_form":"食べる"; one found by the keyword read as
// romaji, "romaji":"ねこ". The keyword's line has "ambiguous":true when the hits
// are the entries nearest to a keyword that was not found, and
// "read_error":true when a read of the book failed during the search or
// while its entries were read: the hits may then be fewer than the book
// holds, or their text cut short. A line of several keywords adds
// "keywords":[{"keyword":"ｈｏｔ","found":2},{"keyword":"ｗａｔｅｒ",
// "found":2,"of":2,"kept":1}], in the order searched; nothing but these
// lines is written to standard output.
#ifndef DIC_TEXT_JSON_OUTPUT_H_
#define DIC_TEXT_JSON_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "search/index_search.h"

namespace dic {

struct Display;
struct Hit;

// A piece of a text line: Shift-JIS text, or a gaiji that no map names.
struct TextPiece {
  std::string text;
  int gaiji = -1;  // the code, or -1 for text
  bool half = false;
};
using TextLine = std::vector<TextPiece>;

// The lines of the text at a hit as the display decodes them with --json
// (unmapped gaiji as pieces of their own), trailing empty lines left out;
// the references it holds are then the display's references. The exports
// of dicbook read every entry through it, so that they give what --json
// gives.
std::vector<TextLine> entry_text_lines(Display& display, const Hit& hit);

struct JsonOutput {
  bool found = false;  // a search of this run found a hit
};

// Searches the current dictionary for `keyword` (Shift-JIS) and writes the
// lines of its hits and the keyword's line.
void json_search(Display& display, const char* keyword);
// Writes the lines of a search's hits and the keyword's line, for a search
// made elsewhere (the full-text search).
void json_report(Display& display, const char* keyword, const SearchResult& result);

// A JSON string of Shift-JIS text: quoted, in UTF-8, with the characters JSON
// requires escaped.
std::string json_string(std::string_view sjis);
// The same for UTF-8 text.
std::string json_quote(std::string_view utf8);

}  // namespace dic

#endif  // DIC_TEXT_JSON_OUTPUT_H_
