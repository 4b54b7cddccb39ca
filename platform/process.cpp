// Ending the program: buffered output is written, the exit hooks (terminal
// restore, cursor) run once each, newest first, and the process ends without
// running static destructors or atexit handlers.
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/console.h"
#include "platform/write_failure.h"

namespace platform {
namespace {

constexpr int kMaxHooks = 32;

struct ProcessState {
  // A fixed array, so that running the hooks from a signal handler touches
  // no allocator.
  void (*hooks[kMaxHooks])() = {};
  volatile int hook_count = 0;
  bool exiting = false;
};
ProcessState process;

}  // namespace

void add_exit_hook(void (*hook)()) {
  if (hook && process.hook_count < kMaxHooks) {
    process.hooks[process.hook_count] = hook;
    process.hook_count = process.hook_count + 1;
  }
}

void run_exit_hooks() {
  // Each hook is taken off the list before it runs, so a hook that ends the
  // program (or a signal arriving meanwhile) goes on with the older ones and
  // never runs the same hook twice.
  while (process.hook_count > 0) {
    int i = process.hook_count - 1;
    process.hook_count = i;
    void (*hook)() = process.hooks[i];
    process.hooks[i] = nullptr;
    if (hook) hook();
  }
}

void dos_exit(int status) {
  // A second dos_exit (from within a hook) skips the flush: the first one has
  // done it or is doing it.
  if (!process.exiting) {
    process.exiting = true;
    console_flush_all();
    console_finish();
  }
  // A run that lost output or could not read a book does not end as a
  // success.
  status = exit_status_after_reads(exit_status_after_writes(status));
  run_exit_hooks();
  ::_exit(status);
}

int process_id() { return static_cast<int>(::getpid()); }

const char* env_get(const char* name) { return name ? std::getenv(name) : nullptr; }

void env_set(const char* name, const char* value) {
  if (!name) return;
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace platform
