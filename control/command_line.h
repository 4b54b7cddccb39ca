// The command line of dic: DICOPT, the option parser with its table of
// options, and the usage, --help and version texts.
#ifndef DIC_CONTROL_COMMAND_LINE_H_
#define DIC_CONTROL_COMMAND_LINE_H_

#include <cstdint>
#include <string>

namespace dic {

struct Session;
struct Settings;

// How an option's argument is read.
enum class OptionForm : uint8_t {
  kNone,
  kNumber,  // a decimal number, held to the settings' 16 bits
  kPath,    // a file name, kept in its bytes ("~/" expanded in DICOPT words)
  kText,    // a text, turned into Shift-JIS
};

// What an option does once it is read.
enum class OptionAction : uint8_t {
  kSet,             // sets the entry's settings (flag, number, text)
  kLoadMap,         // loads the gaiji mapping file that the argument names
  kHelp,            // prints --help on standard output and ends with status 0
  kVersion,         // prints the version on standard output and ends with status 0
  kVersionOnError,  // the same on standard error
  kRefuse,          // accepted, then answered with the usage and status 1
};

// One option: what the parser matches, what it sets, and what the usage and
// --help say of it. The settings are named by pointers to members, so an
// entry names its setting wherever the settings live.
struct OptionTableEntry {
  char letter = 0;                  // 0: a long name only
  uint8_t argument_kind = 0;        // 0 none, 1 required, 2 optional
  const char* long_name = nullptr;  // nullptr ends the table
  const char* also = nullptr;       // a second long name, the one the texts show
  OptionForm form = OptionForm::kNone;
  OptionAction action = OptionAction::kSet;
  bool Settings::*flag = nullptr;  // set to flag_value
  bool flag_value = true;
  int16_t Settings::*number = nullptr;  // set to the argument's number, or number_value
  int16_t number_value = 0;
  const char* Settings::*text = nullptr;  // set to the argument
  const char* argument = nullptr;         // the argument's name in --help
  // What --help says, lines separated by "\n"; nullptr puts the option's
  // names on the line of the option before it.
  const char* help = nullptr;
  uint8_t help_rank = 255;  // the place in --help, the lowest first
};

// Every option, ended by an entry without a name: first the long names that
// have no letter, then the 24 options with a letter, in the order in which
// they are matched (the first matching entry wins).
extern const OptionTableEntry option_table[];

struct KeptBlock;

// The command line's state, one instance: the parser, the program name and
// the strings made for the arguments.
struct OptionParser {
  int index = 1;                             // next argument to look at
  const char* group = nullptr;               // rest of a group of short options, or nullptr
  const char* option_argument = nullptr;     // argument of the option last returned
  const OptionTableEntry* option = nullptr;  // entry of the option last returned, or nullptr
  const char* program_name = "dic";          // derived once from argv[0]
  KeptBlock* kept = nullptr;                 // strings and arrays made here, linked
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
// end of the arguments; kLongOption for an entry without a letter. Its entry
// is left in option_parser.option (nullptr after an error or for a letter
// the table lacks).
int next_option(OptionParser& option_parser, int argc, char** argv, const OptionTableEntry* table);
constexpr int kLongOption = 0x100;

// The usage text, and the same printed on standard error.
std::string usage_text(const char* name);
// The text of --help: every option with a line of what it does.
std::string help_text(const char* name);
void print_usage(const char* name);
// The line after the usage that a wrong option prints: --help lists the rest.
void print_help_pointer(const char* name);

// Turns ASCII capitals into small letters in place; returns text.
char* to_lower_in_place(char* text);

}  // namespace dic

#endif  // DIC_CONTROL_COMMAND_LINE_H_
