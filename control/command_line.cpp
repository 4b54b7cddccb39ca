// The command line of dic: DICOPT words, the option parser, the settings it
// fixes, the usage and version texts, and the field splitter.
//
// Arguments arrive in the user's charset. Keywords and the texts of -D and
// -d are turned into Shift-JIS, the charset inside; the arguments that name
// files (-f, -q, -o, -M, -L) keep their bytes, since they are opened as
// given. Words of DICOPT are split before any conversion: white space is
// ASCII in every charset the user may have, and bytes 80h and above never
// separate words.
#include "control/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/text_scan.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "text/gaiji_map.h"

namespace dic {

const OptionTableEntry option_table[] = {
    {'A', 0, "catalog"}, {'C', 0, "copr"},         {'D', 1, "dictionary"}, {'E', 0, "extract"},
    {'L', 1, "log"},     {'M', 1, "mapfile"},      {'N', 0, "contin"},     {'S', 0, "noseparate"},
    {'V', 0, "version"}, {'a', 0, "all_index"},    {'c', 1, "cols"},       {'d', 1, "device"},
    {'e', 0, "entry"},   {'f', 1, "file"},         {'g', 0, "gaiji"},      {'k', 0, "koujien"},
    {'l', 1, "line"},    {'m', 0, "menu"},         {'n', 0, "no_towns"},   {'o', 1, "output_e"},
    {'q', 1, "config"},  {'s', 0, "serach_index"}, {'x', 0, "extcolor"},   {'t', 0, "text"},
    {0, 0, nullptr},
};

OptionParser option_parser;

// Strings and arrays made here live until the program ends (or
// command_line_reset). Each block is linked into one list, so that it stays
// reachable (and is never mistaken for a leak).
struct KeptBlock {
  KeptBlock* next;
};

void command_line_reset() {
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
void* keep_block(size_t size) {
  void* raw = std::malloc(sizeof(KeptBlock) + size);
  if (!raw) return nullptr;
  KeptBlock* block = static_cast<KeptBlock*>(raw);
  block->next = option_parser.kept;
  option_parser.kept = block;
  return block + 1;
}

// A lasting NUL-ended copy of the bytes (the original when memory runs
// short and one is given).
char* keep_string(const std::string& bytes, char* original = nullptr) {
  char* copy = static_cast<char*>(keep_block(bytes.size() + 1));
  if (!copy) return original;
  std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
  return copy;
}

// An argument text in Shift-JIS, unchanged when the user's charset is
// Shift-JIS already.
char* to_sjis(char* text) {
  if (!text || platform::user_charset_is_sjis()) return text;
  return keep_string(platform::user_to_sjis(text), text);
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number as the C library's atoi reads it (leading white space, a sign,
// digits up to the first other character), held to the signed 16-bit range
// of the settings.
int16_t to_number(const char* text) {
  return static_cast<int16_t>(codec::read_decimal(text, INT16_MIN, INT16_MAX));
}

// Takes the argument of an option whose own text is used up: the next
// argument, when there is one and it does not begin with "-".
const char* next_argument(int argc, char** argv) {
  if (option_parser.index < argc && argv[option_parser.index] &&
      argv[option_parser.index][0] != '-')
    return argv[option_parser.index++];
  return nullptr;
}

// Reads a long option; text is the argument after "--".
int read_long_option(int argc, char** argv, const OptionTableEntry* table, const char* text) {
  if (std::strcmp(text, "help") == 0) return kHelpOption;
  if (std::strcmp(text, "json") == 0) return kJsonOption;
  // --version answers on standard output (-V keeps standard error).
  if (std::strcmp(text, "version") == 0) return kVersionOption;
  // The usage has always spelt it so; the table keeps its own spelling.
  if (std::strcmp(text, "search_index") == 0) return 's';
  for (const OptionTableEntry* option = table; option->long_name; ++option) {
    size_t length = std::strlen(option->long_name);
    if (std::strncmp(text, option->long_name, length) != 0) continue;
    const char* rest = text + length;
    if (option->argument_kind == 0) {
      if (*rest != '\0') continue;  // an option without argument needs its exact name
      return static_cast<unsigned char>(option->letter);
    }
    if (*rest == '=') ++rest;
    if (*rest == '\0') rest = next_argument(argc, argv);
    if (!rest && option->argument_kind == 1) {
      platform::err_printf("%s: option `--%s' requires an argument\n", option_parser.program_name,
                           option->long_name);
      return 0;
    }
    option_parser.option_argument = rest;
    return static_cast<unsigned char>(option->letter);
  }
  std::string shown =
      platform::user_charset_is_sjis() ? std::string(text) : platform::user_to_sjis(text);
  platform::err_printf("%s: unrecognized option `--%s'\n", option_parser.program_name,
                       shown.c_str());
  return 0;
}

// Reads the next short option of the open group.
int read_short_option(int argc, char** argv, const OptionTableEntry* table) {
  unsigned char c = static_cast<unsigned char>(*option_parser.group++);
  const OptionTableEntry* option = table;
  while (option->long_name && static_cast<unsigned char>(option->letter) != c) ++option;
  if (!option->long_name) {
    platform::err_printf("%s: unrecognized option `-%c'\n", option_parser.program_name, c);
    return c;
  }
  if (option->argument_kind == 0) return c;
  // An option with an argument closes the group: its rest is the argument.
  const char* rest = option_parser.group;
  option_parser.group = nullptr;
  if (*rest == '=') ++rest;
  if (*rest == '\0') rest = next_argument(argc, argv);
  if (!rest && option->argument_kind == 1) {
    platform::err_printf("%s: option `-%c' requires an argument\n", option_parser.program_name, c);
    return 0;
  }
  option_parser.option_argument = rest;
  return c;
}

}  // namespace

// Returns the next option's letter: a group's next letter, else the next
// argument read as a long option or a new group; -1 at a keyword or the end.
int next_option(int argc, char** argv, const OptionTableEntry* table) {
  option_parser.option_argument = nullptr;
  for (;;) {
    if (option_parser.group && *option_parser.group) return read_short_option(argc, argv, table);
    option_parser.group = nullptr;
    if (option_parser.index < 1) option_parser.index = 1;
    if (option_parser.index >= argc) return -1;
    const char* arg = argv[option_parser.index];
    if (!arg || arg[0] != '-') return -1;
    ++option_parser.index;
    if (arg[1] == '\0') continue;  // a lone "-" is passed over
    if (arg[1] == '-') return read_long_option(argc, argv, table, arg + 2);
    option_parser.group = arg + 1;
  }
}

// The six usage lines; only the first names the program. The letters are
// those the parser takes (-g and -L are accepted only to be refused).
std::string usage_text(const char* name) {
  return platform::string_printf("Usage : %s [-acdeflmnoqstxACEMNSV] [-D dic] <KeyWord...>\n",
                                 name) +
         "\t[-a] [--all_index] [-c] [--cols] [-d] [--device]  [-f] [--file]\n"
         "\t[-l] [--line]      [-m] [--menu] [-E] [--extract] [-t] [--text]\n"
         "\t[-e] [--entry]     [-s] [--search_index] [-k] [--koujien]\n"
         "\t[-x] [--extcolor]  [-M] [--mapfile] [-C] [--copr] [-A] [--catalog]\n"
         "\t[-S] [--noseparate] [-V] [--version] [-o] [--output_e] [-N] [--contin]\n";
}

// What --help prints: the usage line, then every option with what it does.
std::string help_text(const char* name) {
  return platform::string_printf("Usage : %s [OPTION...] [KEYWORD...]\n", name) +
         "Search Japanese CD-ROM dictionaries (a disc, a disc image, a book file or\n"
         "directory, an \"EDIC\" image) for the keywords, then at the \">\" prompt.\n"
         "\n"
         "  -f, --file PATH         the book file, image, book directory or ISO 9660 image\n"
         "  -q, --config FILE       the configuration file of \"file\" and \"device\" lines\n"
         "  -d, --device N          the CD-ROM drive, a hexadecimal number (4 = E:)\n"
         "  -D, --dictionary N[,N]  the dictionary or dictionaries to search\n"
         "  -A, --catalog           list the dictionaries\n"
         "  -a, --all_index         list the selected book's indexes and gaiji fonts\n"
         "  -C, --copr              show the copyright notice\n"
         "  -m, --menu              show the menu\n"
         "  -t, --text              write results to standard output, no waits; end after\n"
         "                          the last keyword\n"
         "  -l, --line N            lines a page (default: the terminal's rows less one)\n"
         "  -c, --cols N            wrap lines at N - 1 columns; 0: no wrap (default: the\n"
         "                          terminal's width; no wrap into a file or a pipe)\n"
         "  -e, --entry             entry mode: numbered headings, /N and /Ns at the prompt\n"
         "  -E, --extract           extract mode: headings only, on to the next entry\n"
         "  -N, --contin            continue mode: a text runs on over its end mark\n"
         "  -S, --noseparate        an entry's text runs on into the next entry\n"
         "  -s, --search_index      say which index each search used\n"
         "  -k, --koujien           wide gaiji A421h-B74Eh as the codes EB40h-F4CCh\n"
         "  -M, --mapfile FILE      the gaiji mapping file\n"
         "  -o, --output_e FILE     the file that /Ns writes an entry's first line to\n"
         "  -n, --no_towns          accepted; changes nothing\n"
         "  -x, --extcolor          accepted; changes nothing\n"
         "  -V                      the version, on standard error\n"
         "      --version           the version, on standard output\n"
         "      --help              this text\n"
         "  -g, -L FILE             accepted, then refused with the usage (status 1)\n"
         "\n"
         "Options also come from DICOPT, before the command line's. Without -f, -q and -d,\n"
         "dic reads $XDG_CONFIG_HOME/dic/dic.conf (else ~/.config/dic/dic.conf), then the\n"
         "installed dic.conf, before it asks for a CD-ROM drive. See dic(1).\n";
}

void print_usage(const char* name) { platform::err_write(usage_text(name)); }

// Inserts the white-space separated words of text after the first `keep`
// arguments; nothing changes when there are none or memory runs short.
void insert_env_words(int& argc, char**& argv, int keep, const char* text) {
  if (!text || argc < 0) return;
  if (keep < 0) keep = 0;
  if (keep > argc) keep = argc;
  // Count the words.
  size_t words = 0;
  for (const char* p = text; *p;) {
    while (is_white(*p)) ++p;
    if (!*p) break;
    ++words;
    while (*p && !is_white(*p)) ++p;
  }
  if (words == 0) return;
  size_t total = static_cast<size_t>(argc) + words;
  if (total > static_cast<size_t>(INT_MAX) - 1) return;
  // A new array (old arguments, the words, a terminating entry) and a copy
  // of the text whose separators become string ends.
  size_t length = std::strlen(text);
  char** array = static_cast<char**>(keep_block((total + 1) * sizeof(char*)));
  if (!array) return;
  char* copy = static_cast<char*>(keep_block(length + 1));
  if (!copy) return;
  std::memcpy(copy, text, length + 1);
  size_t n = 0;
  for (int i = 0; i < keep; ++i) array[n++] = argv[i];
  for (char* p = copy; *p;) {
    while (is_white(*p)) ++p;
    if (!*p) break;
    array[n++] = p;
    while (*p && !is_white(*p)) ++p;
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

// Fixes the settings from DICOPT and the arguments, in order, and gathers
// the keywords at argv[1..].
int read_command_line(int& argc, char**& argv) {
  static char fallback_name[] = "dic";
  static char* fallback_argv[] = {fallback_name, nullptr};
  if (argc < 1 || !argv || !argv[0]) {
    argc = 1;
    argv = fallback_argv;
  }
  // Standard output already has its 512-byte buffer (platform/console).
  settings.line = static_cast<int16_t>(platform::bios_rows_minus_one());
  // The 80-column screen is the terminal's width when output shows on one.
  if (const int columns = platform::console_columns(); columns > 0) {
    settings.cols = static_cast<int16_t>(columns > 32767 ? 32767 : columns);
  }
  const int before = argc;
  insert_env_words(argc, argv, 1, platform::env_get("DICOPT"));
  // argv[1] to argv[env_words] are the DICOPT words.
  const int env_words = argc - before;
  // The name is kept in Shift-JIS, like every text that is shown.
  option_parser.program_name =
      program_name_of(keep_string(platform::user_to_sjis(argv[0]), argv[0]));

  int keywords = 0;
  for (;;) {
    int c = next_option(argc, argv, option_table);
    if (c == -1) {
      if (option_parser.index >= argc) break;
      // A keyword: moved to the next keyword place, in Shift-JIS.
      char* keyword = argv[option_parser.index++];
      if (keyword) argv[1 + keywords++] = to_sjis(keyword);
      continue;
    }
    char* argument = const_cast<char*>(option_parser.option_argument);
    // No shell expanded a "~/" of a path taken from DICOPT: the option's
    // argument came from a DICOPT word when the parser's last word is one.
    if (argument && option_parser.index - 1 <= env_words && std::strchr("fqoML", c))
      argument = keep_string(platform::expand_home(argument), argument);
    switch (c) {
      case 'a':
        settings.all_index = true;
        break;
      case 's':
        settings.serach_index = true;
        break;
      case 'l':
        settings.line = to_number(argument);
        settings.line_given = true;
        break;
      case 'c':
        settings.cols = to_number(argument);
        settings.cols_given = true;
        break;
      case 'n':
        settings.no_towns = false;
        break;
      case 'f':
        settings.file = argument;
        break;
      case 'q':
        settings.config = argument;
        break;
      case 'o':
        settings.output_e = argument;
        break;
      case 'd':
        settings.device = to_sjis(argument);
        break;
      case 'D':
        settings.dictionary = to_sjis(argument);
        break;
      case 'S':
        settings.noseparate = true;
        break;
      case 'E':
        settings.extract = true;
        break;
      case 'e':
        settings.entry = true;
        break;
      case 'k':
        settings.koujien = true;
        break;
      case 'x':
        settings.extcolor = true;
        break;
      case 'C':
        settings.copr = true;
        break;
      case 'm':
        settings.menu = true;
        break;
      case 'A':
        settings.catalog = true;
        break;
      case 't':
        settings.text = 1;
        break;
      case 'N':
        settings.contin = true;
        break;
      case 'M':
        // Said, not ignored: a map that did not load would look like one
        // that has no entry for a code.
        if (load_gaiji_map(argument) != 0 && !gaiji_map.failure_said)
          platform::err_printf("%s: cannot read the gaiji mapping file %s\n",
                               option_parser.program_name,
                               platform::user_to_sjis(argument).c_str());
        break;
      case kJsonOption:  // the results as JSON lines; implies -t
        settings.json = true;
        settings.text = 1;
        break;
      case kHelpOption:
        platform::out_write(help_text(option_parser.program_name));
        platform::dos_exit(0);
      case kVersionOption:
        platform::out_printf("%s version 0.23 1993.12.15 Brelvok\n", option_parser.program_name);
        platform::dos_exit(0);
      case 'V':
        platform::err_printf("%s version 0.23 1993.12.15 Brelvok\n", option_parser.program_name);
        platform::dos_exit(0);
      default:  // 0 (reported), -g, -L and unrecognised letters
        print_usage(option_parser.program_name);
        platform::dos_exit(1);
    }
  }
  return keywords;
}

}  // namespace dic
