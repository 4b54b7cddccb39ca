// Allocations that fail, as when memory runs out: the switch behind the seam
// of platform/allocation.h, for the tests of what dic does then.
//
//   platform::fail_allocations(3);          // the next 3 succeed, every one after fails
//   platform::fail_allocations(4, 1);       // the 5th from now fails, once
//   platform::stop_failing_allocations();   // all succeed again (each test starts so)
//
// Every allocation through platform::allocate and platform::allocate_zeroed
// counts, whichever module makes it.
#ifndef DIC_TESTING_ALLOCATION_FAILURE_H_
#define DIC_TESTING_ALLOCATION_FAILURE_H_

namespace platform {

// Fail counts: every allocation after the ones that succeed.
constexpr long kEveryAllocation = -1;

// From now on the next `succeed` allocations succeed, then `fail` of them
// fail (kEveryAllocation: all), then they succeed again.
void fail_allocations(long succeed, long fail = kEveryAllocation);
// Every allocation succeeds again.
void stop_failing_allocations();

}  // namespace platform

#endif  // DIC_TESTING_ALLOCATION_FAILURE_H_
