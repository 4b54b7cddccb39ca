// The command table and its handlers.
#include "control/commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "book/registry.h"
#include "codec/text_scan.h"
#include "control/command_line.h"
#include "control/media_commands.h"
#include "control/session.h"
#include "control/settings.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "search/index_table.h"
#include "text/pager.h"

namespace dic {
namespace {

// Turns a typed command line into the call of a handler that reports on the console. run_command
// cuts a copy of the line into a word and an argument and looks the word up in command_table,
// whose rows tie it to a help text and a handler. The handlers share the Session: some list or
// switch dictionaries and index ranges, some flip settings, and others pass the work to the
// display, picture and sound code. A handler's result goes back through run_command unchanged;
// only do_end and a failed dictionary selection give the -1 that stops the program.
constexpr uint8_t kMenuType = 0x01;
constexpr uint8_t kCopyrightType = 0x02;

// The longest command line: a typed line of 161 characters.
constexpr size_t kCommandLineMax = 161;

const char* on_off(bool value) { return value ? "On" : "Off"; }

int do_diclist(Session& session, char*) {
  list_dictionaries(session.registry);
  return 0;
}

// A typed answer: 161 characters and the string end; at most 10 numbers
// in it, as the dictionary question takes them.
constexpr int kAnswerSize = 162;
constexpr int kAnswerFields = 10;

// Whether text names only dictionaries there are (1 to count, separated as
// the question's answer is); false for an empty text.
bool names_dictionaries(const char* text, int count) {
  // The split works on writable text, so the caller's string is copied first; snprintf cuts it at
  // 161 characters and ends it.
  char copy[kAnswerSize];
  std::snprintf(copy, sizeof copy, "%s", text);
  char* fields[kAnswerFields];
  const int n = codec::split_fields(kAnswerFields, fields, copy);
  for (int i = 0; i < n; ++i) {
    const long value = codec::read_decimal(fields[i]);
    // One number out of range refuses the whole answer: with 3 dictionaries "1,3" passes, but
    // "1,4" fails at the 4.
    if (value < 1 || value > count) return false;
  }
  return n > 0;
}

// With several dictionaries, a wrong number, an empty answer to the question
// (Escape clears the line) or the end of input keeps the dictionaries in use,
// with a message: the user is not held at the question.
int do_dicselect(Session& session, char* argument) {
  Registry& registry = session.registry;
  std::string answer = argument != nullptr ? argument : "";
  if (registry.count > 1) {
    // An argument of separators alone counts as none, so "/dicselect ," brings up the list and the
    // question too.
    if (answer.find_first_not_of(" \t,") == std::string::npos) {
      list_dictionaries(registry);
      platform::out_prompt("Dic No. ? ");
      char reply[kAnswerSize];
      answer.clear();
      // At the end of input the answer stays empty, which names_dictionaries refuses below, so the
      // current dictionary is kept.
      if (platform::read_input_line(reply, sizeof reply) != platform::kEndOfInput) answer = reply;
    }
    if (!names_dictionaries(answer.c_str(), registry.count)) {
      platform::err_printf("dic: dic select 1-%d, %s kept\n", registry.count,
                           registry.current != nullptr ? registry.current->title : "none");
      return 0;
    }
  }
  // With a single dictionary the text arrives here unchecked and no question is asked. A failed
  // selection ends the program, unlike a wrong number above, which returns 0.
  if (select_dictionary(session, 0, answer.c_str()) != 0) return -1;
  platform::out_printf("Change Dictionary %s\n", session.registry.current->title);
  return 0;
}

int do_multilist(Session& session, char*) {
  if (session.search.index_table.tables == nullptr) {
    platform::err_write("Not Multi Index\n");
    return 0;
  }
  platform::out_write("00:Standard Indexs\n");
  // Groups count from 1, as 00 is the standard range that "/multiselect 0" restores. The loop
  // normally ends at the first missing group; n > 0 stops it should the 16-bit counter wrap past
  // 32767.
  for (int16_t n = 1; n > 0; ++n) {
    const MultiIndexGroup* group = multi_index_group(session.search, n);
    if (group == nullptr) break;
    platform::out_printf("%02d:%s\n", n, group->name);
  }
  return 0;
}

int do_multiselect(Session& session, char* argument) {
  if (session.search.index_table.tables == nullptr) {
    platform::err_write("Not Multi Index\n");
    return 0;
  }
  const long n = codec::read_decimal(argument);
  if (n <= 0) {
    // The standard range runs from entry 0 to book_entries; a group brings its own two bounds
    // instead.
    select_index_range(session.search, 0, session.search.index_table.book_entries);
    platform::err_write("Change Standard Index\n");
    return 0;
  }
  // The limit is tested before the cast to 16 bits: 65537 would otherwise become 1 and select the
  // first group.
  const MultiIndexGroup* group =
      n <= 32767 ? multi_index_group(session.search, static_cast<int16_t>(n)) : nullptr;
  if (group == nullptr) {
    platform::err_write("Not Multi Index\n");
    return 0;
  }
  platform::out_printf("Change Index %s\n", group->name);
  select_index_range(session.search, group->first_entry, group->end_entry);
  return 0;
}

int do_indexlist(Session& session, char*) {
  list_search_kinds(session.search);
  return 0;
}

int do_menu(Session& session, char*) {
  const IndexEntry* menu = slot_entry(session.search, kMenuType);
  if (menu == nullptr) {
    platform::err_write("Not Menu Block\n");
    return 0;
  }
  // The flag is on only while the menu page is displayed, and must be cleared afterwards so that
  // later pages are not shown in menu mode.
  session.settings.menu = true;
  page_display(session.display, menu->start_block, 0);
  session.settings.menu = false;
  return 0;
}

int do_copyright(Session& session, char*) {
  const IndexEntry* copyright = slot_entry(session.search, kCopyrightType);
  if (copyright == nullptr) {
    platform::err_write("Not Copyright Block\n");
    return 0;
  }
  page_display(session.display, copyright->start_block, 0);
  return 0;
}

int do_separate(Session& session, char* argument) {
  // Without "on" or "off" the setting stays as it is, so a bare "/separate" just prints the
  // present state.
  session.settings.noseparate = parse_on_off(session.settings.noseparate ? 1 : 0, argument) != 0;
  platform::out_printf("Separate Flag %s\n", on_off(session.settings.noseparate));
  return 0;
}

// A plain toggle, as are do_contin and do_extract: the argument is ignored, so "/e on" turns the
// mode off when it is already on.
int do_entry(Session& session, char*) {
  session.settings.entry = !session.settings.entry;
  platform::out_printf("Entry mode %s\n", on_off(session.settings.entry));
  return 0;
}

int do_contin(Session& session, char*) {
  session.settings.contin = !session.settings.contin;
  platform::out_printf("Continue mode %s\n", on_off(session.settings.contin));
  return 0;
}

int do_extract(Session& session, char*) {
  session.settings.extract = !session.settings.extract;
  platform::out_printf("Extract mode %s\n", on_off(session.settings.extract));
  return 0;
}

int do_end(Session&, char*) { return -1; }

// As in do_play, the return is 0 whatever becomes of the request, so a bad number cannot end the
// program.
int do_pic(Session& session, char* argument) {
  write_picture_file(session, argument);
  return 0;
}

int do_play(Session& session, char* argument) {
  play_sound(session, argument);
  return 0;
}

// What the help lists after the table's lines: the words the table leaves
// out, the entry mode's number lines, and the keys at the prompt and at a
// page end of a result.
constexpr const char kMoreHelp[] =
    "/e\t\t\tEntry Mode On/Off\n"
    "/n\t\t\tContinue Mode On/Off\n"
    "/x\t\t\tExtract Mode On/Off\n"
    "/end\t\t\tEnd of Dic (also a \"/\" alone)\n"
    "/<N>\t\t\tEntry Mode: Hit List from Hit N\n"
    "/<N>s\t\t\tEntry Mode: Hit N to the -o File\n"
    "Keys at the prompt and at a page end:\n"
    "  F1-F10, Shift/Ctrl/Alt+F1-F10, Alt+1-0  Reference 1-50 (Entry Mode: Hit 1-50)\n"
    "  F12, Shift+F12, Ctrl+F12                Last References of the Page Left\n"
    "  PgUp                                    Page Back\n"
    "Keys at a page end:\n"
    "  PgDn, Space, other keys                 Next Page\n"
    "  End                                     Next Entry\n"
    "  Esc, q, a                               Stop\n"
    "  /                                       Entry Mode: Begin a Command Line\n";

// The commands are named as they are typed, with their "/": a word without
// it is a keyword to search.
int do_help(Session&, char*) {
  // Rows with a null help text are skipped here; kMoreHelp describes e, n, x and end by hand, so a
  // change to those rows needs a change there too.
  for (const Command& command : command_table) {
    if (command.help != nullptr) platform::out_printf("/%s%s", command.name, command.help);
  }
  platform::out_write(kMoreHelp);
  return 0;
}

}  // namespace

// Names must be lowercase, since the typed word is lowercased before an exact comparison. Row
// order therefore matters only to the help listing. kCommandCount must equal the number of rows: a
// larger count would leave rows with a null name, which strcmp cannot take. The empty name catches
// a "/" alone.
const Command command_table[kCommandCount] = {
    {"diclist", "\t\tDictionary List\n", do_diclist},
    {"dicselect", " <no>\t\tDictionary Select\n", do_dicselect},
    {"multilist", "\t\tMulti Index List\n", do_multilist},
    {"multiselect", " <no>\tMulti Index Select\n", do_multiselect},
    {"indexlist", " \t\tAll Index List\n", do_indexlist},
    {"menu", "\t\t\tMenu Select\n", do_menu},
    {"copyright", "\t\tDictionary Copyright\n", do_copyright},
    {"separate", " [on/off]\tSeparate On/Off\n", do_separate},
    {"pic", " <n>\t\tPicture N of the Page to a File\n", do_pic},
    {"play", " <n>\t\tSound N of the Page\n", do_play},
    {"e", nullptr, do_entry},
    {"n", nullptr, do_contin},
    {"x", nullptr, do_extract},
    {"quit", "\t\t\tEnd of Dic\n", do_end},
    {"end", nullptr, do_end},
    {"help", nullptr, do_help},
    {"?", nullptr, do_help},
    {"", nullptr, do_end},
};

// For example, "/DicSelect  2" gives the word "dicselect" and the argument "2".
int run_command(Session& session, const char* line) {
  // The copy that is split and lowercased.
  char copy[kCommandLineMax + 1];
  // At most 161 characters are taken, which leaves room in the copy for the string end; the rest
  // of a longer line is dropped.
  const size_t length = strnlen(line, kCommandLineMax);
  std::memcpy(copy, line, length);
  copy[length] = '\0';

  char* word = copy;
  if (*word == '/') ++word;
  char* argument = word;
  while (*argument != '\0' && !codec::is_white(*argument)) ++argument;
  // With no argument the pointer rests on the string end, so handlers called from here get an
  // empty text, never null.
  if (*argument != '\0') {
    *argument++ = '\0';
    while (codec::is_white(*argument)) ++argument;
  }
  // This comes after the cut, so the argument keeps its case; parse_on_off lowers its own text.
  to_lower_in_place(word);

  for (const Command& command : command_table) {
    if (std::strcmp(command.name, word) == 0) return command.handler(session, argument);
  }
  platform::err_printf("Command Error %s\n", word);
  return 0;
}

// The whole text must match: "ON" gives 1, while "" or "1" gives back current. The text must be
// writable and not null.
int parse_on_off(int current, char* text) {
  to_lower_in_place(text);
  if (std::strcmp(text, "on") == 0) return 1;
  if (std::strcmp(text, "off") == 0) return 0;
  return current;
}

}  // namespace dic
