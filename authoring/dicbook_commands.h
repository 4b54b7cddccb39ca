// The commands of dicbook, each taking the arguments after its own name.
// Each returns the exit status.
#ifndef DIC_AUTHORING_DICBOOK_COMMANDS_H_
#define DIC_AUTHORING_DICBOOK_COMMANDS_H_

namespace authoring {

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

// Gaiji fonts (cmd_font.cpp).
int dicbook_font(int argc, char** argv);

}  // namespace authoring

#endif  // DIC_AUTHORING_DICBOOK_COMMANDS_H_
