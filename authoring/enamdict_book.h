// Books from ENAMDICT, the EDRDG's dictionary of Japanese proper names. Its
// lines are EDICT's,
//   KANJI [KANA] /(KINDS) ROMANISED/.../
// or KANA /(KINDS) ROMANISED/ for a name written in kana alone, in EUC-JP or
// UTF-8, the first line the header (a row of ？, then the title, copyright
// and date). KINDS are one or more codes separated by commas: s surname,
// p place name, u person's name (either), g given name, f female given name,
// m male given name, h full name of a particular person, c company,
// o organisation, pr product, st station, wk work of art or literature,
// ch character, dei deity, ev event, myth mythology.
//
// The book is an EDICT book (EdictBookWriter: the same entries, indexes and
// order) whose glosses name the kinds in words, "(place name, surname)
// Yamada", with a menu and copyright notice of its own.
#ifndef DIC_AUTHORING_ENAMDICT_BOOK_H_
#define DIC_AUTHORING_ENAMDICT_BOOK_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"

namespace authoring {

// The line with the kinds of each gloss written out ("/(p,s) Yamada/" gives
// "/(place name, surname) Yamada/"); a gloss whose leading parentheses hold
// anything but known codes stays as it is. The codes are ASCII, so the line
// may be in either encoding.
std::string enamdict_line(std::string_view line);

class EnamdictBookWriter {
 public:
  // costs, when given, order the names of one key by frequency (the IPA
  // dictionary's person and place names); they must outlive the writer.
  EnamdictBookWriter(Book& book, bool utf8, const WordCosts* costs = nullptr);
  void add_line(std::string_view line);
  // Returns 0, or -1 with a message when no line was an entry.
  int finish(EdictStats& stats, std::string& error);

 private:
  Book& book_;
  bool utf8_;
  EdictBookWriter edict_;
  size_t line_no_ = 0;
  std::string header_;                     // EUC-JP: the header line's fields
  std::vector<std::string> sample_heads_;  // the menu's, in the file's encoding
  std::vector<std::pair<std::vector<uint8_t>, Position>> samples_;
};

// Reads an ENAMDICT file into a book whose body goes to its stream, as
// read_edict_file() does. Returns 0; 1 when reading failed; -1 with a
// message when no line was an entry.
int read_enamdict_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error,
                       const WordCosts* costs = nullptr);

}  // namespace authoring

#endif  // DIC_AUTHORING_ENAMDICT_BOOK_H_
