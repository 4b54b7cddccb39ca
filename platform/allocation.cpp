/*
 * Both allocators ask the installed hook first and reach the C heap only when there is none or it
 * answers false.
 */
#include "platform/allocation.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<AllocationHook> allocation_hook{nullptr};

// True when the installed hook makes this allocation fail.
bool refused() {
  // Loaded once for the test and the call, so that clearing the hook in between cannot lead to a
  // call through null.
  AllocationHook hook = allocation_hook.load(std::memory_order_acquire);
  return hook != nullptr && hook();
}

}  // namespace

void* allocate(size_t size) { return refused() ? nullptr : std::malloc(size); }

void* allocate_zeroed(size_t count, size_t size) {
  return refused() ? nullptr : std::calloc(count, size);
}

void set_allocation_hook(AllocationHook hook) {
  allocation_hook.store(hook, std::memory_order_release);
}

}  // namespace platform
