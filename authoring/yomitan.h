// Yomitan dictionaries (format 3): a zip whose root holds index.json, the
// term banks term_bank_N.json (N from 1, at most 10,000 rows each) and
// tag_bank_1.json.
#ifndef DIC_AUTHORING_YOMITAN_H_
#define DIC_AUTHORING_YOMITAN_H_

#include <string>
#include <string_view>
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
