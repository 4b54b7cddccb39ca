// The command line of dic: DICOPT, the option parser with its table of long
// options, the usage and version texts, and the field splitter shared by the
// configuration file, the dictionary selection and the prompt.
#ifndef DIC_CONTROL_COMMAND_LINE_H_
#define DIC_CONTROL_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace dic {

struct Session;

// One entry of the long-option table.
struct OptionTableEntry {
  char letter;
  uint8_t argument_kind;  // 0 none, 1 required, 2 optional
  const char* long_name;  // nullptr ends the table
};

// The 24 options, in the order in which they are matched, ended by an entry
// without a name.
extern const OptionTableEntry option_table[];

struct KeptBlock;

// The command line's state, one instance: the parser, the program name and
// the strings made for the arguments.
struct OptionParser {
  int index = 1;                          // next argument to look at
  const char* group = nullptr;            // rest of a group of short options, or nullptr
  const char* option_argument = nullptr;  // argument of the option last returned
  const char* program_name = "dic";       // derived once from argv[0]
  KeptBlock* kept = nullptr;              // strings and arrays made here, linked
};

// Frees what read_command_line made (the words it gave argv point there) and
// starts the parser afresh.
void command_line_reset(OptionParser& option_parser);

// Reads DICOPT and the command line into the settings and moves the keywords
// to argv[1..]; returns their number. argc and argv may be replaced (DICOPT
// words are inserted). Command-line words arrive converted to Shift-JIS,
// except the arguments of options that name paths. Ends the program itself
// on a bad option, -g, -L and -V.
int read_command_line(Session& session, int& argc, char**& argv);

// Inserts the words of text after the first `keep` arguments.
void insert_env_words(OptionParser& option_parser, int& argc, char**& argv, int keep,
                      const char* text);

// Returns the program name of a path, changing the string in place.
char* program_name_of(char* path);

// The next option's letter, 0 after a reported error, -1 at a keyword or the
// end of the arguments.
int next_option(OptionParser& option_parser, int argc, char** argv, const OptionTableEntry* table);

// What next_option returns for --help (no letter of the table).
constexpr int kHelpOption = 0x100;
// What next_option returns for --json.
constexpr int kJsonOption = 0x101;
// What next_option returns for --version (-V is the table's 'V').
constexpr int kVersionOption = 0x102;

// The usage text, and the same printed on standard error.
std::string usage_text(const char* name);
// The text of --help: every option with a line of what it does.
std::string help_text(const char* name);
void print_usage(const char* name);

// Turns ASCII capitals into small letters in place; returns text.
char* to_lower_in_place(char* text);

}  // namespace dic

#endif  // DIC_CONTROL_COMMAND_LINE_H_
