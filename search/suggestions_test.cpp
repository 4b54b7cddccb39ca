/*
 * Runs edit_distance over a table of word pairs, each with a limit and the expected result. The
 * words are ASCII, turned first into the two-byte codes the function compares, and each pair is
 * tried in both orders, since the distance must be symmetric.
 */
#include "search/suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dic {
namespace {

std::vector<uint16_t> codes(const std::string& ascii) {
  std::vector<uint16_t> c;
  // Puts 0x23 in the high byte and the ASCII code in the low one: 'a' (0x61) becomes 0x2361.
  for (char ch : ascii) c.push_back(static_cast<uint16_t>(0x2300 + ch));
  return c;
}

TEST(EditDistance, CountsEditsAndSwapsUpToTheLimit) {
  struct Case {
    const char* a;
    const char* b;
    int limit;
    int distance;
  } cases[] = {
      {"receive", "receive", 2, 0},
      {"recieve", "receive", 2, 1},  // a swap is one edit
      {"recieve", "relieve", 2, 1},
      {"recieve", "receiver", 2, 2},
      {"kitten", "sitting", 3, 3},
      {"abc", "acb", 1, 1},
      {"abc", "", 3, 3},
      {"", "", 1, 0},
      // Beyond the limit: limit + 1, also where the lengths alone tell.
      {"kitten", "sitting", 2, 3},
      {"abcdef", "ghijkl", 2, 3},
      {"ab", "abcdef", 2, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(codes(c.a), codes(c.b), c.limit), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(edit_distance(codes(c.b), codes(c.a), c.limit), c.distance) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace dic
