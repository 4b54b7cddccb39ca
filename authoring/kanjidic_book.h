// Books from KANJIDIC, the kanji dictionary of the EDRDG: one kanji a line,
//   KANJI JIS FIELD... READING... [T1 NAME-READING...] [T2 RADICAL-NAME...] {meaning}...
// in EUC-JP (the classic form) or UTF-8. The JIS code is four hexadecimal
// digits; each field is a letter code and its value (B radical, G grade,
// S stroke count, the first S being the right one, F frequency rank, U
// Unicode, and many dictionary references); the readings are written in
// katakana (on) or hiragana (kun, "." before the okurigana, "-" where the
// kanji is a prefix or suffix); after T1 come name readings (nanori), after
// T2 radical names; each meaning is in braces. Lines beginning with # are
// comments (the first one holds the file's title and copyright).
//
// The book holds one entry per kanji and finds it by the kanji (indexes
// 50h and 60h, and the prefix and suffix indexes 91h and 71h), by any reading in kana (30h, 90h
// prefix: on, kun without its marks, and name readings after them) and by the English words of its
// meanings (40h, 92h, and the word index 80h). Within a key, the readings
// and meanings come before name readings, a meaning that is the word alone
// before one that holds it, then the kanji in order of frequency.
#ifndef DIC_AUTHORING_KANJIDIC_BOOK_H_
#define DIC_AUTHORING_KANJIDIC_BOOK_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"

namespace authoring {

// One line of KANJIDIC, its parts still in EUC-JP.
struct KanjidicEntry {
  std::string kanji;  // one two-byte character
  uint16_t jis = 0;
  std::vector<std::string> on, kun, nanori;  // as written (つ.ぐ, -にく.い)
  std::vector<std::string> meanings;
  unsigned strokes = 0;    // 0 when not given
  unsigned grade = 0;      // 1-6 school grades, 8 other jouyou, 9-10 jinmeiyou
  unsigned frequency = 0;  // rank among the 2,500 commonest; 0 when not given
  unsigned radical = 0;    // classical radical number
  uint32_t unicode = 0;
};

// Splits one line (without its line end); false when it is not a kanji line
// (a comment, or a malformed line).
bool parse_kanjidic_line(std::string_view line, KanjidicEntry& entry);

// A reading as a search key: without the marks . and -.
std::string kanjidic_reading_key(std::string_view reading);

// Writes a book from KANJIDIC lines given one by one (the whole file is
// small: some 6,400 kanji), then the menu, copyright and indexes at finish().
class KanjidicBookWriter {
 public:
  KanjidicBookWriter(Book& book, bool utf8);
  void add_line(std::string_view line);
  // Returns 0, or -1 with a message when no line was a kanji.
  int finish(EdictStats& stats, std::string& error);

 private:
  struct Key {
    std::vector<uint8_t> jis;  // not yet folded
    uint8_t rank;              // 0 a reading or meaning, 1 a name reading
    uint16_t frequency;        // the kanji's, 0xFFFF when not given
    Position position;
    bool whole;  // a meaning that is this word alone
  };
  Book& book_;
  bool utf8_;
  EdictStats stats_;
  size_t line_no_ = 0;
  std::string header_;  // the first comment line
  std::vector<Key> kanji_keys_, reading_keys_, word_keys_;
  std::vector<std::pair<std::string, Position>> samples_;  // the menu's, by kanji (EUC-JP)
};

// Reads a KANJIDIC file into a book whose body goes to its stream, as
// read_edict_file() does. Returns 0; 1 when reading failed; -1 with a
// message when no line was a kanji.
int read_kanjidic_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error);

}  // namespace authoring

#endif  // DIC_AUTHORING_KANJIDIC_BOOK_H_
