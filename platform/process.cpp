// Interim process exit; replaced by the full version.
#include "platform/process.h"

#include <cstdlib>
#include <vector>

#include "platform/console.h"

namespace platform {
namespace {
struct ProcessState {
  std::vector<void (*)()> hooks;
};
ProcessState process;
}  // namespace

void add_exit_hook(void (*hook)()) { process.hooks.push_back(hook); }
void run_exit_hooks() {
  while (!process.hooks.empty()) {
    auto h = process.hooks.back();
    process.hooks.pop_back();
    h();
  }
}
void dos_exit(int status) {
  console_flush_all();
  run_exit_hooks();
  std::_Exit(status);
}
const char* env_get(const char* name) { return std::getenv(name); }

}  // namespace platform
