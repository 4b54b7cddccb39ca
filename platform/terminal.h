// The terminal on standard input: raw mode for the run, restored on every way
// out, and reads that wait with a timeout. Used by the keyboard, and by the
// terminal presenter for its signal handling.
//
// Raw mode clears ICANON and ECHO (keys arrive one by one, the line editor
// echoes), IEXTEN (Ctrl+V and Ctrl+O arrive as keys), ICRNL, INLCR and IGNCR
// (Enter arrives as 0Dh, as DOS saw it), IXON (Ctrl+S and Ctrl+Q arrive as
// keys instead of stopping the output) and OPOST (a line feed moves down
// without a carriage return, like the BIOS teletype; the programs write CR
// and LF themselves). ISIG is kept on purpose: Ctrl+C ends the program and
// Ctrl+Z suspends it, as the shell user expects, and the terminal is
// restored either way.
//
// Restored: at normal end (an exit hook and atexit), and on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, whose handler restores the modes, runs the exit hooks
// and shows the cursor, with async-signal-safe calls only, and then re-raises
// the signal with its default action. A signal ignored at start stays
// ignored. SIGTSTP leaves raw mode and shows the cursor before the
// process stops; SIGCONT enters raw mode again when the process is in the
// foreground.
#ifndef DIC_PLATFORM_TERMINAL_H_
#define DIC_PLATFORM_TERMINAL_H_

#include <cstddef>

namespace platform {

// True when standard input is a terminal.
bool terminal_stdin_is_tty();

// True when standard output is a terminal.
bool terminal_stdout_is_tty();

// True when standard error is a terminal.
bool terminal_stderr_is_tty();

// Puts standard input in raw mode and installs the handlers, when it is a
// terminal; otherwise does nothing. Safe to call more than once.
void terminal_init();

// Installs the handlers of the fatal signals (which restore the modes when
// raw mode is on and run the exit hooks) without touching the modes, for a
// program that changes the terminal in other ways (the alternate screen of
// the graphics presenters). Safe to call more than once.
void terminal_watch_signals();

// Hooks run from the signal handlers, so with async-signal-safe calls only:
// on_stop when SIGTSTP stops the program (after the modes are restored),
// on_continue when it goes on after any stop (in the foreground or not: the
// hook asks). One pair; a second call replaces it. For the alternate screen
// of the graphics presenters, which a shell prompt must not be drawn into.
void terminal_on_suspend(void (*on_stop)(), void (*on_continue)());

// Gives standard input back its modes. Safe to call more than once and
// without terminal_init().
void terminal_restore();

// Quiet modes on the terminal fd while a program reads the terminal's answer
// to a query: nothing echoed, no wait for a line end, a read returns what
// has come. Nothing changes when the terminal neither echoes nor edits lines
// already, or its modes cannot be read. terminal_end_quiet() puts back the
// modes found; async-signal-safe (for an exit hook), and safe to call when
// nothing was changed.
void terminal_begin_quiet(int fd);
void terminal_end_quiet();

// True once after the process was continued (SIGCONT) since the last call:
// the line in use is to be drawn again. terminal_read() returns 0 at once
// while a continue is not taken, wherever it came: in its wait, before it,
// or between two reads (the handlers also wake the wait through a pipe).
bool terminal_take_resumed();

// True while raw mode is in force.
bool terminal_raw_active();

// The byte the terminal's erase key sends (VERASE), 7Fh or 08h; 7Fh when
// standard input is no terminal or VERASE is something else.
unsigned char terminal_erase_byte();

// Reads what standard input has, waiting up to timeout_ms for the first
// byte (-1: no limit). Returns the count read, 0 when the time ran out, or
// -1 at end of input (end of file, hang-up, an error).
long terminal_read(unsigned char* buf, size_t size, int timeout_ms);

}  // namespace platform

#endif  // DIC_PLATFORM_TERMINAL_H_
