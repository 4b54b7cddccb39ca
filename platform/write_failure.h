// Output that could not be written. A failed write to standard output, the
// terminal, the output file or a picture is said once on standard error,
// naming what failed and why ("dic: standard output: No space left on
// device"), and the program ends with status 1 instead of 0 (dos_exit asks
// exit_status_after_writes). A broken pipe (EPIPE: SIGPIPE was ignored)
// does what the program set with set_broken_pipe_action: dic and the font
// viewers end at once with status 1, as the signal would have ended them.
//
// Books that could not be read: a failed read of a book is said where it
// fails ("dic: Dictionary Read Error") and noted here, so that the run
// ends with status 1 instead of 0 too, and a search can tell that it did
// not see the whole book.
#ifndef DIC_PLATFORM_WRITE_FAILURE_H_
#define DIC_PLATFORM_WRITE_FAILURE_H_

#include <string_view>

namespace platform {

// Says "PROGRAM: WHAT: REASON" on standard error, where WHAT is Shift-JIS
// text ("standard output", a path) and REASON is the system's text for the
// errno `error`, and notes the loss. Each WHAT is said once in a run. EPIPE
// then runs the broken-pipe action.
void report_write_failure(std::string_view what, int error);

// What a broken pipe does after it is said; none (the default): the loss is
// noted, as any other.
void set_broken_pipe_action(void (*action)());

// Notes a loss that is said otherwise (the system's own "Not opened") or that
// cannot be said (standard error itself failed).
void note_write_lost();

// Whether a write was lost in this run.
bool write_lost();

// The status a program ending with `status` ends with: 1 for 0 once a write
// was lost.
int exit_status_after_writes(int status);

// Notes a read of a book that failed (its message has been said).
void note_read_failed();

// How many reads have failed in this run: a caller that compares the counts
// before and after its work knows whether a read failed meanwhile.
unsigned read_failures();

// The status a program ending with `status` ends with: 1 for 0 once a read
// failed.
int exit_status_after_reads(int status);

// As at start: nothing lost, nothing said, no read failed.
void write_failure_reset();

}  // namespace platform

#endif  // DIC_PLATFORM_WRITE_FAILURE_H_
