/*
 * Tests the switch that makes allocations fail on demand. Each case sets the counts with
 * fail_allocations, and outcomes then allocates several times and writes the results as a string
 * of plus and minus signs.
 */
#include "testing/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/allocation.h"

namespace platform {
namespace {

// Which of the next allocations succeed ('+') and fail ('-'), in turn, half
// of them through each call of the seam.
std::string outcomes(int count) {
  std::string seen;
  for (int i = 0; i < count; ++i) {
    // Alternates the two calls, so a pattern comes out right only if both draw on the same counts.
    void* block = i % 2 ? allocate_zeroed(4, 8) : allocate(16);
    seen += block != nullptr ? '+' : '-';
    // Freeing the null of a failed allocation does nothing.
    std::free(block);
  }
  return seen;
}

TEST(AllocationFailure, FailsTheAllocationsAsked) {
  struct Case {
    long succeed;
    long fail;
    const char* expected;
  };
  const Case cases[] = {
      {0, kEveryAllocation, "--------"},
      {3, kEveryAllocation, "+++-----"},
      {0, 1, "-+++++++"},
      {4, 1, "++++-+++"},
      {2, 3, "++---+++"},
      {-5, 2, "--++++++"},  // no negative count of successes
  };
  for (const Case& c : cases) {
    // Sets both counts anew, so an endless failure from one case does not reach the next.
    fail_allocations(c.succeed, c.fail);
    EXPECT_EQ(outcomes(8), c.expected) << c.succeed << ", " << c.fail;
  }
  stop_failing_allocations();
  EXPECT_EQ(outcomes(8), "++++++++");
}

TEST(AllocationFailure, AllSucceedUntilAsked) {
  EXPECT_EQ(outcomes(4), "++++");
  auto* zeroed = static_cast<unsigned char*>(allocate_zeroed(3, 100));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  std::free(zeroed);
  fail_allocations(1);
  EXPECT_EQ(outcomes(3), "+--");
  stop_failing_allocations();
  EXPECT_EQ(outcomes(3), "+++");
}

}  // namespace
}  // namespace platform
