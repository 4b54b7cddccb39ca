// The commands of dicbook, each taking the arguments after its own name.
// Each returns the exit status.
#ifndef DIC_AUTHORING_DICBOOK_COMMANDS_H_
#define DIC_AUTHORING_DICBOOK_COMMANDS_H_

#include <cstdio>
#include <functional>
#include <string>

namespace authoring {

class Book;
struct EdictStats;

struct DicbookCommand {
  const char* name;
  const char* usage;  // the arguments, for the help text
  const char* help;   // one line
  int (*run)(int argc, char** argv);
};

// Images and discs (cmd_image.cpp).
int dicbook_pack(int argc, char** argv);
int dicbook_unpack(int argc, char** argv);
int dicbook_disc(int argc, char** argv);

// Books (cmd_book.cpp).
int dicbook_book(int argc, char** argv);
int dicbook_edict(int argc, char** argv);

// Books of the names and kanji dictionaries (cmd_dictionaries.cpp).
int dicbook_enamdict(int argc, char** argv);
int dicbook_kanjidic(int argc, char** argv);

// The full-text index of a book's dictionaries (cmd_fulltext.cpp).
int dicbook_fulltext(int argc, char** argv);

// What the commands that write a dictionary's book share (edict, enamdict,
// kanjidic; cmd_dictionaries.cpp).
//
// Writes the book of the dictionary file in_name to out as read(book,
// stats, error) reads it: the body text straight to out as the entries
// come, then the rest of the book (out seeks: the index table is patched in
// place). "" when the book is written, else what failed: "cannot read IN",
// "IN: " and what read found wrong, "cannot write OUT: " and why, or what
// the book writer refused.
using DictionaryReader = std::function<int(Book&, EdictStats&, std::string&)>;
std::string stream_dictionary_book(std::FILE* out, const char* in_name, const char* out_name,
                                   const DictionaryReader& read, EdictStats& stats);
// The warnings on standard error after the book is written: the malformed
// lines skipped and the characters written as 〓.
void warn_of_dictionary_stats(const char* command, const EdictStats& stats);

// Exports of a book's entries (cmd_export.cpp).
int dicbook_export(int argc, char** argv);

// Gaiji fonts (cmd_font.cpp).
int dicbook_font(int argc, char** argv);

}  // namespace authoring

#endif  // DIC_AUTHORING_DICBOOK_COMMANDS_H_
