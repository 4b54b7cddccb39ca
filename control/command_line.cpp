// The command line of dic: DICOPT words, the option table and its parser,
// the settings it fixes, and the usage, --help and version texts.
//
// Arguments arrive in the user's charset. Keywords and the texts of -D and
// -d are turned into Shift-JIS, the charset inside; the arguments that name
// files (-f, -q, -o, -M, -L) keep their bytes, since they are opened as
// given. Words of DICOPT are split before any conversion: white space is
// ASCII in every charset the user may have, and bytes 80h and above never
// separate words.
#include "control/command_line.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/text_scan.h"
#include "control/session.h"
#include "control/settings.h"
#include "control/version.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "text/gaiji_map.h"

namespace dic {

// The letters are the DOS program's. --version answers on standard output
// (-V keeps standard error), so its entry comes before the one of -V, whose
// long name it takes; the usage has always spelt -s search_index, and the
// parser takes both spellings.
const OptionTableEntry option_table[] = {
    {.long_name = "help", .action = OptionAction::kHelp, .help = "this text", .help_rank = 25},
    {.long_name = "json",
     .flag = &Settings::json,
     .number = &Settings::text,
     .number_value = 1,
     .help = "the results as JSON lines (implies -t)",
     .help_rank = 10},
    {.long_name = "fulltext",
     .flag = &Settings::fulltext,
     .help = "search the text of the entries, as a line that\nbegins with ? does",
     .help_rank = 11},
    {.long_name = "no_images",
     .also = "no-images",
     .flag = &Settings::no_images,
     .help = "show pictures as their marks alone, not drawn\nin the terminal",
     .help_rank = 11},
    {.argument_kind = 1,
     .long_name = "color",
     .form = OptionForm::kPath,
     .text = &Settings::color,
     .argument = "WHEN",
     .help = "bold headings and coloured marks: auto (on a\nterminal without NO_COLOR), always or "
             "never",
     .help_rank = 12},
    {.long_name = "inetd",
     .flag = &Settings::inetd,
     .help = "answer one DICT client on standard input and output",
     .help_rank = 29},
    {.argument_kind = 1,
     .long_name = "serve_clients",
     .form = OptionForm::kNumber,
     .number = &Settings::serve_clients,
     .argument = "N",
     .help = "DICT clients at once at most (100); more get 420",
     .help_rank = 30},
    {.argument_kind = 1,
     .long_name = "serve_idle",
     .form = OptionForm::kNumber,
     .number = &Settings::serve_idle,
     .argument = "S",
     .help = "close a DICT client silent for S seconds (300)",
     .help_rank = 31},
    {.argument_kind = 1,
     .long_name = "serve_allow",
     .form = OptionForm::kPath,
     .text = &Settings::serve_allow,
     .argument = "NETS",
     .help = "let in only these addresses or networks (A/BITS,...)",
     .help_rank = 32},
    {.argument_kind = 1,
     .long_name = "serve_deny",
     .form = OptionForm::kPath,
     .text = &Settings::serve_deny,
     .argument = "NETS",
     .help = "keep out these addresses or networks",
     .help_rank = 33},
    {.long_name = "serve_log_hosts",
     .flag = &Settings::serve_log_hosts,
     .help = "name the client's address in the log lines",
     .help_rank = 34},
    {.argument_kind = 1,
     .long_name = "serve_queries",
     .form = OptionForm::kNumber,
     .number = &Settings::serve_queries,
     .argument = "N",
     .help = "answer N DEFINEs and MATCHes a DICT client at most\n(0, the default: any)",
     .help_rank = 35},
    {.argument_kind = 1,
     .long_name = "serve_time",
     .form = OptionForm::kNumber,
     .number = &Settings::serve_time,
     .argument = "S",
     .help = "close a DICT client after S seconds (3600; 0 never)",
     .help_rank = 36},
    {.long_name = "serve_syslog",
     .flag = &Settings::serve_syslog,
     .help = "log to syslog (daemon) instead of standard error",
     .help_rank = 37},
    {.argument_kind = 1,
     .long_name = "serve",
     .form = OptionForm::kPath,
     .text = &Settings::serve,
     .argument = "PORT",
     .help = "answer DICT clients on [ADDRESS:]PORT\n(default 127.0.0.1:2628)",
     .help_rank = 28},
    {.long_name = "version",
     .action = OptionAction::kVersion,
     .help = "the version, on standard output",
     .help_rank = 24},
    {.letter = 'A',
     .long_name = "catalog",
     .flag = &Settings::catalog,
     .help = "list the dictionaries",
     .help_rank = 5},
    {.letter = 'C',
     .long_name = "copr",
     .flag = &Settings::copr,
     .help = "show the copyright notice",
     .help_rank = 7},
    {.letter = 'D',
     .argument_kind = 1,
     .long_name = "dictionary",
     .form = OptionForm::kText,
     .text = &Settings::dictionary,
     .argument = "N[,N]",
     .help = "the dictionary or dictionaries to search",
     .help_rank = 4},
    {.letter = 'E',
     .long_name = "extract",
     .flag = &Settings::extract,
     .help = "extract mode: headings only, on to the next entry",
     .help_rank = 14},
    {.letter = 'L',
     .argument_kind = 1,
     .long_name = "log",
     .form = OptionForm::kPath,
     .action = OptionAction::kRefuse,
     .argument = "FILE",
     .help_rank = 27},
    {.letter = 'M',
     .argument_kind = 1,
     .long_name = "mapfile",
     .form = OptionForm::kPath,
     .action = OptionAction::kLoadMap,
     .argument = "FILE",
     .help = "the gaiji mapping file",
     .help_rank = 19},
    {.letter = 'N',
     .long_name = "contin",
     .flag = &Settings::contin,
     .help = "continue mode: a text runs on over its end mark",
     .help_rank = 15},
    {.letter = 'S',
     .long_name = "noseparate",
     .flag = &Settings::noseparate,
     .help = "an entry's text runs on into the next entry",
     .help_rank = 16},
    {.letter = 'V',
     .long_name = "version",
     .action = OptionAction::kVersionOnError,
     .help = "the version, on standard error",
     .help_rank = 23},
    {.letter = 'a',
     .long_name = "all_index",
     .flag = &Settings::all_index,
     .help = "list the selected book's indexes and gaiji fonts",
     .help_rank = 6},
    {.letter = 'c',
     .argument_kind = 1,
     .long_name = "cols",
     .form = OptionForm::kNumber,
     .flag = &Settings::cols_given,
     .number = &Settings::cols,
     .argument = "N",
     .help = "wrap lines at N - 1 columns; 0: no wrap (default: the\n"
             "terminal's width; no wrap into a file or a pipe)",
     .help_rank = 12},
    {.letter = 'd',
     .argument_kind = 1,
     .long_name = "device",
     .form = OptionForm::kText,
     .text = &Settings::device,
     .argument = "N",
     .help = "the CD-ROM drive, a hexadecimal number (4 = E:)",
     .help_rank = 3},
    {.letter = 'e',
     .long_name = "entry",
     .flag = &Settings::entry,
     .help = "entry mode: numbered headings, /N and /Ns at the prompt",
     .help_rank = 13},
    {.letter = 'f',
     .argument_kind = 1,
     .long_name = "file",
     .form = OptionForm::kPath,
     .text = &Settings::file,
     .argument = "PATH",
     .help = "the book file, image, book directory or ISO 9660 image",
     .help_rank = 1},
    {.letter = 'g',
     .long_name = "gaiji",
     .action = OptionAction::kRefuse,
     .help = "accepted, then refused with the usage (status 1)",
     .help_rank = 26},
    {.letter = 'k',
     .long_name = "koujien",
     .flag = &Settings::koujien,
     .help = "wide gaiji A421h-B74Eh as the codes EB40h-F4CCh",
     .help_rank = 18},
    {.letter = 'l',
     .argument_kind = 1,
     .long_name = "line",
     .form = OptionForm::kNumber,
     .flag = &Settings::line_given,
     .number = &Settings::line,
     .argument = "N",
     .help = "lines a page (default: the terminal's rows less one)",
     .help_rank = 11},
    {.letter = 'm',
     .long_name = "menu",
     .flag = &Settings::menu,
     .help = "show the menu",
     .help_rank = 8},
    {.letter = 'n',
     .long_name = "no_towns",
     .flag = &Settings::no_towns,
     .flag_value = false,
     .help = "accepted; changes nothing",
     .help_rank = 21},
    {.letter = 'o',
     .argument_kind = 1,
     .long_name = "output_e",
     .form = OptionForm::kPath,
     .text = &Settings::output_e,
     .argument = "FILE",
     .help = "the file that /Ns writes an entry's first line to",
     .help_rank = 20},
    {.letter = 'q',
     .argument_kind = 1,
     .long_name = "config",
     .form = OptionForm::kPath,
     .text = &Settings::config,
     .argument = "FILE",
     .help = "the configuration file of \"file\" and \"device\" lines",
     .help_rank = 2},
    {.letter = 's',
     .long_name = "serach_index",
     .also = "search_index",
     .flag = &Settings::serach_index,
     .help = "say which index each search used",
     .help_rank = 17},
    {.letter = 'x',
     .long_name = "extcolor",
     .flag = &Settings::extcolor,
     .help = "accepted; changes nothing",
     .help_rank = 22},
    {.letter = 't',
     .long_name = "text",
     .number = &Settings::text,
     .number_value = 1,
     .help = "write results to standard output, no waits; end after\n"
             "the last keyword",
     .help_rank = 9},
    {},
};

// Strings and arrays made here live until the program ends (or
// command_line_reset). Each block is linked into one list, so that it stays
// reachable (and is never mistaken for a leak).
struct KeptBlock {
  KeptBlock* next;
};

void command_line_reset(OptionParser& option_parser) {
  for (KeptBlock* block = option_parser.kept; block != nullptr;) {
    KeptBlock* next = block->next;
    std::free(block);
    block = next;
  }
  option_parser = OptionParser();
}

namespace {

// Allocates a block that lives until the program ends; nullptr when memory
// runs short.
void* keep_block(OptionParser& option_parser, size_t size) {
  void* raw = std::malloc(sizeof(KeptBlock) + size);
  if (!raw) return nullptr;
  KeptBlock* block = static_cast<KeptBlock*>(raw);
  block->next = option_parser.kept;
  option_parser.kept = block;
  return block + 1;
}

// A lasting NUL-ended copy of the bytes (the original when memory runs
// short and one is given).
char* keep_string(OptionParser& option_parser, const std::string& bytes, char* original = nullptr) {
  char* copy = static_cast<char*>(keep_block(option_parser, bytes.size() + 1));
  if (!copy) return original;
  std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
  return copy;
}

// An argument text in Shift-JIS, unchanged when the user's charset is
// Shift-JIS already.
char* to_sjis(OptionParser& option_parser, char* text) {
  if (!text || platform::user_charset_is_sjis()) return text;
  return keep_string(option_parser, platform::user_to_sjis(text), text);
}

// A number as the C library's atoi reads it (leading white space, a sign,
// digits up to the first other character), held to the signed 16-bit range
// of the settings.
int16_t to_number(const char* text) {
  return static_cast<int16_t>(codec::read_decimal(text, INT16_MIN, INT16_MAX));
}

// Takes the argument of an option whose own text is used up: the next
// argument, when there is one and it does not begin with "-". A number's
// option takes a negative number too (-c -5), so that it is refused as a
// number rather than said to be missing.
const char* next_argument(OptionParser& option_parser, int argc, char** argv,
                          const OptionTableEntry& option) {
  if (option_parser.index >= argc || !argv[option_parser.index]) return nullptr;
  const char* next = argv[option_parser.index];
  const bool negative_number =
      option.form == OptionForm::kNumber && next[0] == '-' && next[1] >= '0' && next[1] <= '9';
  if (next[0] != '-' || negative_number) return argv[option_parser.index++];
  return nullptr;
}

// The letter next_option returns for an entry.
int option_code(const OptionTableEntry* option) {
  return option->letter ? static_cast<unsigned char>(option->letter) : kLongOption;
}

// Reads a long option; text is the argument after "--". An entry matches
// when one of its names begins the text.
int read_long_option(OptionParser& option_parser, int argc, char** argv,
                     const OptionTableEntry* table, const char* text) {
  for (const OptionTableEntry* option = table; option->long_name; ++option) {
    for (const char* name : {option->long_name, option->also}) {
      if (!name) continue;
      size_t length = std::strlen(name);
      if (std::strncmp(text, name, length) != 0) continue;
      const char* rest = text + length;
      if (option->argument_kind == 0) {
        if (*rest != '\0') continue;  // an option without argument needs its exact name
        option_parser.option = option;
        return option_code(option);
      }
      if (*rest == '=') ++rest;
      if (*rest == '\0') rest = next_argument(option_parser, argc, argv, *option);
      if (!rest && option->argument_kind == 1) {
        platform::err_printf("%s: option `--%s' requires an argument\n", option_parser.program_name,
                             name);
        return 0;
      }
      option_parser.option_argument = rest;
      option_parser.option = option;
      return option_code(option);
    }
  }
  std::string shown =
      platform::user_charset_is_sjis() ? std::string(text) : platform::user_to_sjis(text);
  platform::err_printf("%s: unrecognized option `--%s'\n", option_parser.program_name,
                       shown.c_str());
  return 0;
}

// Reads the next short option of the open group.
int read_short_option(OptionParser& option_parser, int argc, char** argv,
                      const OptionTableEntry* table) {
  unsigned char c = static_cast<unsigned char>(*option_parser.group++);
  const OptionTableEntry* option = table;
  while (option->long_name && static_cast<unsigned char>(option->letter) != c) ++option;
  if (!option->long_name) {
    platform::err_printf("%s: unrecognized option `-%c'\n", option_parser.program_name, c);
    return c;
  }
  if (option->argument_kind == 0) {
    option_parser.option = option;
    return c;
  }
  // An option with an argument closes the group: its rest is the argument.
  const char* rest = option_parser.group;
  option_parser.group = nullptr;
  if (*rest == '=') ++rest;
  if (*rest == '\0') rest = next_argument(option_parser, argc, argv, *option);
  if (!rest && option->argument_kind == 1) {
    platform::err_printf("%s: option `-%c' requires an argument\n", option_parser.program_name, c);
    return 0;
  }
  option_parser.option_argument = rest;
  option_parser.option = option;
  return c;
}

// The entry that holds an option's letter, or nullptr.
const OptionTableEntry* option_of_letter(char letter) {
  for (const OptionTableEntry* option = option_table; option->long_name; ++option)
    if (option->letter == letter) return option;
  return nullptr;
}

// The long name the usage and --help show of an entry.
const char* shown_name(const OptionTableEntry& option) {
  return option.also ? option.also : option.long_name;
}

// The usage's bracket lines as they have always been laid out: the options
// by letter, each padded to its width, with at least one space after it.
struct UsageSpot {
  char letter;
  uint8_t width;
};
// clang-format off
constexpr UsageSpot kUsageLines[][4] = {
    {{'a', 19}, {'c', 0}, {'d', 17}, {'f', 0}},  // two spaces after [--device]
    {{'l', 19}, {'m', 0}, {'E', 0}, {'t', 0}},
    {{'e', 19}, {'s', 0}, {'k', 0}, {}},
    {{'x', 19}, {'M', 0}, {'C', 0}, {'A', 0}},
    {{'S', 19}, {'V', 0}, {'o', 0}, {'N', 0}},
};
// clang-format on

// The names column of an option's line in --help, as in "-l, --line N":
// its letter and the long name it is reached by (not those of the refused
// options, and not one that an entry before it takes), then its argument.
std::string help_names(const OptionTableEntry& option) {
  std::string names;
  if (option.letter) names = std::string("-") + option.letter;
  bool long_shown = option.action != OptionAction::kRefuse;
  for (const OptionTableEntry* before = option_table; before != &option; ++before) {
    if (std::strcmp(before->long_name, option.long_name) == 0) long_shown = false;
  }
  if (long_shown) names += (option.letter ? ", --" : "    --") + std::string(shown_name(option));
  if (option.argument) names += std::string(" ") + option.argument;
  return names;
}

}  // namespace

// Returns the next option's letter: a group's next letter, else the next
// argument read as a long option or a new group; -1 at a keyword or the end.
int next_option(OptionParser& option_parser, int argc, char** argv, const OptionTableEntry* table) {
  option_parser.option_argument = nullptr;
  option_parser.option = nullptr;
  for (;;) {
    if (option_parser.group && *option_parser.group)
      return read_short_option(option_parser, argc, argv, table);
    option_parser.group = nullptr;
    if (option_parser.index < 1) option_parser.index = 1;
    if (option_parser.index >= argc) return -1;
    const char* arg = argv[option_parser.index];
    if (!arg || arg[0] != '-') return -1;
    ++option_parser.index;
    if (arg[1] == '\0') continue;  // a lone "-" is passed over
    if (arg[1] == '-') return read_long_option(option_parser, argc, argv, table, arg + 2);
    option_parser.group = arg + 1;
  }
}

// The six usage lines; only the first names the program. Its letters are
// those of the table, the small ones first, each in ASCII order, but for -D,
// which has a bracket of its own, the refused -g and -L, and -k, which the
// usage has never shown.
std::string usage_text(const char* name) {
  std::string letters;
  for (const OptionTableEntry* option = option_table; option->long_name; ++option) {
    if (option->letter && option->action != OptionAction::kRefuse &&
        !std::strchr("Dk", option->letter))
      letters += option->letter;
  }
  std::sort(letters.begin(), letters.end(), [](char a, char b) {
    const bool a_small = a >= 'a' && a <= 'z', b_small = b >= 'a' && b <= 'z';
    return a_small != b_small ? a_small : a < b;
  });
  std::string text =
      platform::string_printf("Usage : %s [-%s] [-D dic] <KeyWord...>\n", name, letters.c_str());
  for (const auto& line : kUsageLines) {
    std::string shown = "\t";
    for (const UsageSpot& spot : line) {
      const OptionTableEntry* option = spot.letter ? option_of_letter(spot.letter) : nullptr;
      if (!option) break;
      if (shown.size() > 1) shown += ' ';
      const std::string brackets =
          std::string("[-") + spot.letter + "] [--" + shown_name(*option) + "]";
      shown += brackets;
      if (brackets.size() + 1 < spot.width) shown.append(spot.width - 1 - brackets.size(), ' ');
    }
    text += shown + "\n";
  }
  return text;
}

// What --help prints: the usage line, then every option of the table in the
// order of its help_rank, with what it does, then where options come from.
std::string help_text(const char* name) {
  std::vector<const OptionTableEntry*> options;
  for (const OptionTableEntry* option = option_table; option->long_name; ++option)
    options.push_back(option);
  std::stable_sort(options.begin(), options.end(),
                   [](const OptionTableEntry* a, const OptionTableEntry* b) {
                     return a->help_rank < b->help_rank;
                   });
  // The names take 24 columns after the indent of 2; the descriptions and
  // their further lines begin in column 26.
  constexpr size_t kNamesWidth = 24;
  std::vector<std::pair<std::string, std::string>> lines;  // names, description
  for (const OptionTableEntry* option : options) {
    if (!option->help && !lines.empty()) {
      lines.back().first += ", " + help_names(*option);
    } else {
      lines.emplace_back(help_names(*option), option->help ? option->help : "");
    }
  }
  std::string text = platform::string_printf("Usage : %s [OPTION...] [KEYWORD...]\n", name) +
                     "Search Japanese CD-ROM dictionaries (a disc, a disc image, a book file or\n"
                     "directory, an \"EDIC\" image) for the keywords, then at the \">\" prompt.\n"
                     "\n";
  for (const auto& [names, description] : lines) {
    std::string line = "  " + names;
    line.append(names.size() < kNamesWidth ? kNamesWidth - names.size() : 1, ' ');
    for (char c : description) {
      line += c;
      if (c == '\n') line.append(2 + kNamesWidth, ' ');
    }
    text += line + "\n";
  }
  return text +
         "\n"
         "Options also come from DICOPT, before the command line's. Without -f, -q and -d,\n"
         "dic reads $XDG_CONFIG_HOME/dic/dic.conf (else ~/.config/dic/dic.conf), then the\n"
         "installed dic.conf, before it asks for a CD-ROM drive. See dic(1).\n";
}

void print_usage(const char* name) { platform::err_write(usage_text(name)); }

void print_help_pointer(const char* name) {
  platform::err_printf("%s --help lists every option.\n", name);
}

// Inserts the white-space separated words of text after the first `keep`
// arguments; nothing changes when there are none or memory runs short.
void insert_env_words(OptionParser& option_parser, int& argc, char**& argv, int keep,
                      const char* text) {
  if (!text || argc < 0) return;
  if (keep < 0) keep = 0;
  if (keep > argc) keep = argc;
  // Count the words.
  size_t words = 0;
  for (const char* p = text; *p;) {
    while (codec::is_white(*p)) ++p;
    if (!*p) break;
    ++words;
    while (*p && !codec::is_white(*p)) ++p;
  }
  if (words == 0) return;
  size_t total = static_cast<size_t>(argc) + words;
  if (total > static_cast<size_t>(INT_MAX) - 1) return;
  // A new array (old arguments, the words, a terminating entry) and a copy
  // of the text whose separators become string ends.
  size_t length = std::strlen(text);
  char** array = static_cast<char**>(keep_block(option_parser, (total + 1) * sizeof(char*)));
  if (!array) return;
  char* copy = static_cast<char*>(keep_block(option_parser, length + 1));
  if (!copy) return;
  std::memcpy(copy, text, length + 1);
  size_t n = 0;
  for (int i = 0; i < keep; ++i) array[n++] = argv[i];
  for (char* p = copy; *p;) {
    while (codec::is_white(*p)) ++p;
    if (!*p) break;
    array[n++] = p;
    while (*p && !codec::is_white(*p)) ++p;
    if (*p) *p++ = '\0';
  }
  for (int i = keep; i < argc; ++i) array[n++] = argv[i];
  array[n] = nullptr;
  argc = static_cast<int>(n);
  argv = array;
}

// Cuts a path down to the program's name: last component, lower case,
// without ".exe".
char* program_name_of(char* path) {
  // The part after the last "\" (a trail byte of a double-byte character is
  // not one), then after the last "/".
  char* name = path;
  for (char* p = path; *p; ++p) {
    if (codec::is_sjis_lead(static_cast<unsigned char>(*p)) && p[1]) {
      ++p;
    } else if (*p == '\\') {
      name = p + 1;
    }
  }
  if (char* slash = std::strrchr(name, '/')) name = slash + 1;
  to_lower_in_place(name);
  char* dot = std::strrchr(name, '.');
  if (dot && std::strcmp(dot, ".exe") == 0) *dot = '\0';
  return name;
}

// Lower-cases the ASCII capitals of a Shift-JIS text.
char* to_lower_in_place(char* text) {
  for (char* p = text; *p; ++p) {
    if (codec::is_sjis_lead(static_cast<unsigned char>(*p)) && p[1]) {
      ++p;  // a trail byte is not a letter
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<char>(*p - 'A' + 'a');
    }
  }
  return text;
}

namespace {

// Ends the run (status 1) unless a number's argument is a whole number of 0
// or more: "abc" or "20x" was once read as 0 or 20 without a word.
void check_number(Session& session, const OptionTableEntry& option, const char* argument) {
  const char* end = nullptr;
  const long value = codec::read_decimal(argument, LONG_MIN, LONG_MAX, &end);
  const char* problem = nullptr;
  if (end == argument || *end != '\0') {
    problem = "is not a number";
  } else if (value < 0) {
    problem = "is below 0";
  }
  if (!problem) return;
  const char* name = session.option_parser.program_name;
  const std::string shown = platform::user_to_sjis(argument);
  if (option.letter) {
    platform::err_printf("%s: option `-%c': %s %s\n", name, option.letter, shown.c_str(), problem);
  } else {
    platform::err_printf("%s: option `--%s': %s %s\n", name, option.long_name, shown.c_str(),
                         problem);
  }
  print_help_pointer(name);
  platform::dos_exit(1);
}

// --color takes auto, always or never; anything else is answered as a bad
// number is.
void check_color(Session& session, const char* argument) {
  for (const char* word : {"auto", "always", "never"})
    if (std::strcmp(argument, word) == 0) return;
  const char* name = session.option_parser.program_name;
  platform::err_printf("%s: option `--color': %s is not auto, always or never\n", name,
                       platform::user_to_sjis(argument).c_str());
  print_help_pointer(name);
  platform::dos_exit(1);
}

// Does what an option does: sets its session.settings, or takes its own action.
void act_on_option(Session& session, const OptionTableEntry& option, char* argument) {
  Settings& s = session.settings;
  switch (option.action) {
    case OptionAction::kSet:
      if (option.form == OptionForm::kNumber && argument) check_number(session, option, argument);
      if (option.text == &Settings::color && argument) check_color(session, argument);
      if (option.flag) s.*option.flag = option.flag_value;
      if (option.number) {
        s.*option.number = option.form == OptionForm::kNumber && argument ? to_number(argument)
                                                                          : option.number_value;
      }
      if (option.text)
        s.*option.text =
            option.form == OptionForm::kText ? to_sjis(session.option_parser, argument) : argument;
      return;
    case OptionAction::kLoadMap:
      // Said, not ignored: a map that did not load would look like one
      // that has no entry for a code.
      session.settings.mapfile = argument;
      if (load_gaiji_map(session.gaiji_map, argument) != 0 && !session.gaiji_map.failure_said)
        platform::err_printf("%s: cannot read the gaiji mapping file %s\n",
                             session.option_parser.program_name,
                             platform::user_to_sjis(argument).c_str());
      return;
    case OptionAction::kHelp:
      platform::out_write(help_text(session.option_parser.program_name));
      platform::dos_exit(0);
    case OptionAction::kVersion:
      platform::out_printf("%s version %s 1993.12.15 Brelvok\n", session.option_parser.program_name,
                           kVersion);
      platform::dos_exit(0);
    case OptionAction::kVersionOnError:
      platform::err_printf("%s version %s 1993.12.15 Brelvok\n", session.option_parser.program_name,
                           kVersion);
      platform::dos_exit(0);
    case OptionAction::kRefuse:
      print_usage(session.option_parser.program_name);
      print_help_pointer(session.option_parser.program_name);
      platform::dos_exit(1);
  }
}

}  // namespace

// Fixes the session.settings from DICOPT and the arguments, in order, and gathers
// the keywords at argv[1..].
int read_command_line(Session& session, int& argc, char**& argv) {
  static char fallback_name[] = "dic";
  static char* fallback_argv[] = {fallback_name, nullptr};
  if (argc < 1 || !argv || !argv[0]) {
    argc = 1;
    argv = fallback_argv;
  }
  // Standard output already has its 512-byte buffer (platform/console).
  session.settings.line = static_cast<int16_t>(platform::bios_rows_minus_one());
  // The 80-column screen is the terminal's width when output shows on one.
  if (const int columns = platform::console_columns(); columns > 0) {
    session.settings.cols = static_cast<int16_t>(columns > 32767 ? 32767 : columns);
  }
  const int before = argc;
  insert_env_words(session.option_parser, argc, argv, 1, platform::env_get("DICOPT"));
  // argv[1] to argv[env_words] are the DICOPT words.
  const int env_words = argc - before;
  // The name is kept in Shift-JIS, like every text that is shown.
  session.option_parser.program_name =
      program_name_of(keep_string(session.option_parser, platform::user_to_sjis(argv[0]), argv[0]));

  int keywords = 0;
  for (;;) {
    int c = next_option(session.option_parser, argc, argv, option_table);
    if (c == -1) {
      if (session.option_parser.index >= argc) break;
      // A keyword: moved to the next keyword place, in Shift-JIS.
      char* keyword = argv[session.option_parser.index++];
      if (keyword) argv[1 + keywords++] = to_sjis(session.option_parser, keyword);
      continue;
    }
    const OptionTableEntry* option = session.option_parser.option;
    // 0 (reported) and letters the table lacks.
    if (!option) {
      print_usage(session.option_parser.program_name);
      print_help_pointer(session.option_parser.program_name);
      platform::dos_exit(1);
    }
    char* argument = const_cast<char*>(session.option_parser.option_argument);
    // No shell expanded a "~/" of a path taken from DICOPT: the option's
    // argument came from a DICOPT word when the parser's last word is one.
    if (argument && session.option_parser.index - 1 <= env_words &&
        option->form == OptionForm::kPath)
      argument = keep_string(session.option_parser, platform::expand_home(argument), argument);
    act_on_option(session, *option, argument);
  }
  return keywords;
}

}  // namespace dic
