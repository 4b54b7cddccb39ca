// The history of the lines typed at dic's prompt, kept between runs in a
// file of its own: $XDG_STATE_HOME/dic/history, else
// ~/.local/state/dic/history. The file holds one line a line, in UTF-8 (a
// file that is no valid UTF-8 is read as Shift-JIS), the oldest first, at
// most kHistoryLines of them. It is written whole after every line, to a
// temporary file in the same folder that is then renamed over it, so that a
// crash or a second dic never leaves half a file; the lines another dic
// added meanwhile are read back first and kept, under a lock on the folder
// (flock) that lets one dic at a time read, merge and rename.
//
// Only a regular file is read, and of one longer than kTextFileLimit its
// end. A file that cannot be read is never replaced: it may hold lines this
// run does not know. A line the file could not take stays in memory and is
// written with the next one that it can.
//
// Lines inside are Shift-JIS, as typed.
#ifndef DIC_PLATFORM_LINE_HISTORY_H_
#define DIC_PLATFORM_LINE_HISTORY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr size_t kHistoryLines = 1000;

// The history file's path from the environment: $XDG_STATE_HOME/dic/history
// when XDG_STATE_HOME is an absolute path, else $HOME/.local/state/dic/history
// (the password database's home when HOME is not set); "" when neither is
// known.
std::string history_file_path();

// Keeps the history in the file at path from now on and reads the lines it
// holds. A file that does not exist is an empty history; one that cannot be
// read, or is no regular file, is said on standard error ("dic: PATH:
// REASON"), as a write that fails.
void history_open(const std::string& path);

// Whether a history is kept (history_open was called).
bool history_enabled();

// The lines, the oldest first.
const std::vector<std::string>& history_lines();

// Adds a typed line (Shift-JIS) as the newest and writes the file. An empty
// line, or one equal to the newest, adds nothing. A file that cannot be
// read or written, or that another dic keeps locked for seconds, is said
// once a run on standard error ("dic: PATH: REASON"); the run goes on and
// the history is kept in memory.
void history_add(std::string_view line);

// No history kept, nothing read.
void history_reset();

}  // namespace platform

#endif  // DIC_PLATFORM_LINE_HISTORY_H_
