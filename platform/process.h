// Ending the program. Every way out of dic and the font tools goes through
// here so that buffered output is written and the terminal is restored.
#ifndef DIC_PLATFORM_PROCESS_H_
#define DIC_PLATFORM_PROCESS_H_

namespace platform {

// Flushes standard output and the console, runs the exit hooks (terminal
// restore, cursor) in reverse order of registration, and ends the process
// with the status, or with 1 for 0 when a write was lost (write_failure.h).
[[noreturn]] void dos_exit(int status);

// Registers a hook that dos_exit() and the fatal-signal path run once.
void add_exit_hook(void (*hook)());

// Runs the exit hooks now (used by the fatal-signal handler and by tests).
void run_exit_hooks();

// The process's id (the DICT server's msg-id holds it).
int process_id();

// Environment (DOS environment block).
const char* env_get(const char* name);
// Sets (value non-null) or removes a variable; for tests and start-up.
void env_set(const char* name, const char* value);

}  // namespace platform

#endif  // DIC_PLATFORM_PROCESS_H_
