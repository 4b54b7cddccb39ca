// Yomitan dictionaries (format 3): a zip whose root holds index.json, the
// term banks term_bank_N.json (N from 1, at most 10,000 rows each) and
// tag_bank_1.json.
#ifndef DIC_AUTHORING_YOMITAN_H_
#define DIC_AUTHORING_YOMITAN_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json_output.h"

namespace authoring {

class BookExport;
class Progress;

constexpr size_t kTermBankRows = 10000;

// True when dicbook was built with libzip, which writes the zip.
bool yomitan_available();

// The word classes deinflection may end in, from EDICT's codes in the
// entry's text ("(v5k,vt)", "(adj-i)"): v1, v5, vk, vs, vz, adj-i, space
// separated, each once, in that order.
std::string yomitan_rules(const std::vector<std::string>& lines);

// The glyph of a gaiji in an entry's text, a picture in the zip at path that
// stands in place of the kUnmappedGaiji at byte `at` of line `line`.
struct GlossaryImage {
  size_t line = 0, at = 0;
  std::string path;
  bool half = false;  // a narrow glyph, half an em wide
};

// The glossary of an entry: its lines as structured content, a line break
// between them, the mark of each reference a lookup link to the headword of
// the entry it leads to (links[k] for mark k + 1; "" leaves it text), each
// image an inline picture of an em's height in the colour of the text.
// images are in the order of the text.
std::string yomitan_glossary(const std::vector<std::string>& lines,
                             const std::vector<std::string>& links,
                             const std::vector<GlossaryImage>& images);

// The PNG picture of a glyph of a gaiji font (16 x 16 dots, or 8 x 16 for a
// narrow one): black dots where it is inked, transparent elsewhere. False
// for a glyph of another size or when the PNG writer fails.
bool gaiji_png(const std::vector<uint8_t>& glyph, bool half, std::string& png);

// A row of kanji_bank: a kanji of dicbook's KANJIDIC books, its readings
// (space separated), its tags (kyouiku, jouyou, jinmeiyou by its grade), its
// meanings and the figures the entry gives under their tags' names
// (nanori, strokes, grade, freq, radical, jis208, ucs), in the entry's order.
struct KanjiRow {
  std::string character, onyomi, kunyomi, tags;
  std::vector<std::string> meanings;
  std::vector<std::pair<std::string, std::string>> stats;
};

// Reads an entry as dicbook kanjidic writes it: the heading "亜　ア、つ.ぐ",
// then lines labelled 音読み：, 訓読み：, 名乗り：, 意味：, and the lines of
// figures ("画数：7　学年：…　頻度：1509位", "部首：1　JIS 3021　Unicode
// U+4E9C"). False, for any other entry.
bool kanji_row(const std::vector<std::string>& lines, KanjiRow& row);

// The row as JSON: [character, onyomi, kunyomi, tags, meanings, stats].
std::string kanji_row_json(const KanjiRow& row);

// JSON strings of UTF-8 text, as dic --json writes them.
using dic::json_quote;

// What the export takes from its command line.
struct YomitanOptions {
  // The languages of the headwords and of the texts (ISO 639 codes); ""
  // leaves them to the book: Japanese and English for the EDRDG's files.
  std::string source_language, target_language;
};

// index.json for a book of that title and copyright notice ("" for none).
std::string yomitan_index(const std::string& title, const std::string& copyright,
                          const YomitanOptions& options);

// Writes the dictionary of the open book to path, whole or not at all,
// the same bytes for the same book. The files wait in a temporary file (see
// Spool) until the zip is made. "" or what failed.
std::string export_yomitan(BookExport& book, const std::string& path, const YomitanOptions& options,
                           Progress& progress);

}  // namespace authoring

#endif  // DIC_AUTHORING_YOMITAN_H_
