// Strings joined by appending each part in turn into one string reserved
// for them all: the tests' form of "a" + b + "c", whose inlined copies GCC 12
// at -O3 takes for overlapping ones (-Wrestrict).
#ifndef DIC_TESTS_CONCAT_H_
#define DIC_TESTS_CONCAT_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view p : parts) joined.append(p);
  return joined;
}

}  // namespace testing_support

#endif  // DIC_TESTS_CONCAT_H_
