// The prompt of dic: the keywords of the command line, then the ">" loop
// that reads typed lines with the line editor (the previous line as its
// template) and acts on the command keys that a display hands back, and the
// search of a line in each selected dictionary.
#ifndef DIC_CONTROL_PROMPT_H_
#define DIC_CONTROL_PROMPT_H_

#include <cstdint>

namespace dic {

struct Session;

// The line buffer, laid out as the DOS buffered-input record: byte 0 the
// maximum (162, the closing CR included), byte 1 the template length on
// input and the count typed on return, the text from byte 2.
constexpr int kLineMax = 162;
struct PromptState {
  unsigned char record[2 + kLineMax + 1] = {kLineMax, 0};
};

// Searches the k keywords in argv[1..k], then runs the prompt loop. Ends
// the program; never returns.
[[noreturn]] void run_prompt(Session& session, int keywords, char** argv);

// The command-line keywords (argv[1..k]): each but the last searched, with
// a wait for a key after each unless in text mode; the last searched and the
// end in text mode, else handled as the first typed line (and kept as the
// line editor's template). -1 when the program is to end (status 0).
int run_keywords(Session& session, int keywords, char** argv);

// One turn of the prompt loop: the pending keys acted on, ">" printed, and
// a command key or a typed line read and handled. -1 when the program is to
// end (status 0): a command that ends it, or the end of input.
int prompt_turn(Session& session);

// Searches a line in the selected dictionary, or in each of several in
// turn, and shows the results.
void search_selected(Session& session, const char* line);

// Acts on the pending key until none is left (a display may leave another).
void act_on_pending_keys(Session& session);

// Acts on one command key, at the prompt or at the "#" prompt of the hits
// listed from hit `from` (-1: at the prompt): PgUp shows the list again
// (from its start at the prompt, from hit `from` at "#"), F12 and its
// family the recent references, F1-F10 and the rest the references, or in
// entry mode the hits from the one they number (show_hits_from). Returns
// the key that ended what it showed, 0 for none or for a key with nothing
// to act on.
int16_t act_on_key(Session& session, int16_t code, int from);

// Shows the hit list from hit i (0-based) in full text, then works at its
// "#" prompt until q, a (back to the list: returns PgUp) or a key with
// nothing to act on. Nothing is shown when i is not a hit.
int16_t show_hits_from(Session& session, int i);

// Handles one line as typed at the prompt: a hit number or a command after
// "/", nothing for an empty line, else a search. Returns -1 when the line
// ends the program, else 0.
int handle_line(Session& session, const char* line);

}  // namespace dic

#endif  // DIC_CONTROL_PROMPT_H_
