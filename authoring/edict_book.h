// Books from EDICT dictionaries: EUC-JP text, one entry a line,
//   KANJI [KANA] /gloss 1/gloss 2/.../
// or, for words written in kana alone,
//   KANA /gloss 1/.../
// The first line of an EDICT file is a header comment of the same form
// whose head is a row of ？ (its "glosses" are the file's title, copyright
// and date).
#ifndef DIC_AUTHORING_EDICT_BOOK_H_
#define DIC_AUTHORING_EDICT_BOOK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_writer.h"

namespace authoring {

// One line of an EDICT file, its parts still in EUC-JP.
struct EdictEntry {
  std::string kanji;  // empty for a word written in kana alone
  std::string kana;
  std::vector<std::string> glosses;  // without the empty ones, "(P)" and "EntL..."
  bool popular = false;              // a "(P)" gloss was given
};

// Splits one line (without its line end); false when it is not an entry.
bool parse_edict_line(std::string_view line, EdictEntry& entry);

// JIS X 0208 string of EUC-JP text: two-byte characters as they are, ASCII
// and half-width katakana widened as jis_of_byte() does; a JIS X 0212
// character or a broken sequence becomes 〓 and counts in substituted.
std::vector<uint8_t> eucjp_to_jis(std::string_view eucjp, size_t* substituted = nullptr);

struct EdictStats {
  size_t entries = 0;
  size_t skipped = 0;             // lines that are not entries
  size_t first_skipped_line = 0;  // 1-based; 0 when none was skipped
  size_t substituted = 0;         // characters written as 〓
};

// Adds one entry per EDICT line to the book (heading kana【kanji】, then each
// gloss on a line of its own, Latin text half-width), a menu that refers to
// a few entries spread over the dictionary, and a copyright notice from the
// header line. Returns 0, or -1 with a message when the text holds no entry.
int add_edict_to_book(std::string_view edict, Book& book, EdictStats& stats, std::string& error);

}  // namespace authoring

#endif  // DIC_AUTHORING_EDICT_BOOK_H_
