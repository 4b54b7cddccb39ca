// The commands of the prompt: a typed line that begins with "/" names one
// by its word (any case), with an argument text after it.
#ifndef DIC_CONTROL_COMMANDS_H_
#define DIC_CONTROL_COMMANDS_H_

namespace dic {

struct Session;

// One row of the command table: a handler takes the argument text (which it
// may change) and returns 0 to go on, -1 to end the program.
struct Command {
  const char* name;
  const char* help;  // nullptr: not listed by help
  int (*handler)(Session& session, char* argument);
};

constexpr int kCommandCount = 18;
extern const Command command_table[kCommandCount];

// Runs the command of a line ("/word argument"); the handler's result, or 0
// when no command has that name ("Command Error" on standard error). The
// line is not changed: the command is split and lowercased in a copy, so
// that the line stays the line editor's template as it was typed.
int run_command(Session& session, const char* line);

// 1 for "on", 0 for "off" (any case), the current value for anything else.
// Lowercases text in place.
int parse_on_off(int current, char* text);

}  // namespace dic

#endif  // DIC_CONTROL_COMMANDS_H_
