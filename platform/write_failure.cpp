// Failed writes, said once each on standard error, and failed reads of a
// book: remembered for the exit status.
#include "platform/write_failure.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"

namespace platform {
namespace {

struct WriteFailureState {
  bool lost = false;
  // What has been said to have failed (Shift-JIS), so that each is said once.
  std::vector<std::string> said;
  // Reads of a book that failed (held at its largest value).
  unsigned reads_failed = 0;
};
WriteFailureState write_failure;

// Set by the program; not part of the state a test resets.
void (*broken_pipe_action)() = nullptr;

}  // namespace

void report_write_failure(std::string_view what, int error) {
  write_failure.lost = true;
  bool known = false;
  for (const std::string& s : write_failure.said) known = known || s == what;
  if (!known) {
    // Noted before the message is written: writing it may fail in turn.
    write_failure.said.emplace_back(what);
    const char* reason = error != 0 ? std::strerror(error) : "write error";
    err_printf("%s: %.*s: %s\n", program_invocation_short_name, static_cast<int>(what.size()),
               what.data(), reason);
  }
  if (error == EPIPE && broken_pipe_action) broken_pipe_action();
}

void set_broken_pipe_action(void (*action)()) { broken_pipe_action = action; }

void note_write_lost() { write_failure.lost = true; }

bool write_lost() { return write_failure.lost; }

int exit_status_after_writes(int status) { return status == 0 && write_failure.lost ? 1 : status; }

void note_read_failed() {
  if (write_failure.reads_failed < ~0u) ++write_failure.reads_failed;
}

unsigned read_failures() { return write_failure.reads_failed; }

int exit_status_after_reads(int status) {
  return status == 0 && write_failure.reads_failed > 0 ? 1 : status;
}

void write_failure_reset() { write_failure = WriteFailureState(); }

}  // namespace platform
