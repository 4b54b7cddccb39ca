#include "testing/allocation_failure.h"

#include "platform/allocation.h"

namespace platform {
namespace {

struct AllocationFailure {
  long succeed = 0;  // allocations still to succeed before the failures
  long fail = 0;     // failures still to come; kEveryAllocation: no end
};
AllocationFailure allocation_failure;

bool next_allocation_fails() {
  AllocationFailure& a = allocation_failure;
  if (a.succeed > 0) {
    --a.succeed;
    return false;
  }
  if (a.fail == 0) return false;
  if (a.fail > 0) --a.fail;
  return true;
}

}  // namespace

void fail_allocations(long succeed, long fail) {
  allocation_failure = AllocationFailure{succeed > 0 ? succeed : 0, fail};
  set_allocation_hook(next_allocation_fails);
}

void stop_failing_allocations() {
  set_allocation_hook(nullptr);
  allocation_failure = AllocationFailure();
}

}  // namespace platform
