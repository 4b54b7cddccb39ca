// A fresh directory for the files of one test, removed with everything in it
// when the test is done. Its name carries the suite and test names and a
// random suffix, so tests run at the same time (ctest -j) never share one.
#ifndef DIC_TESTS_TEST_DIR_H_
#define DIC_TESTS_TEST_DIR_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testing_support {

class TestDir {
 public:
  // Makes the directory under testing::TempDir() (TEST_TMPDIR if set).
  TestDir() {
    const std::filesystem::path root(testing::TempDir());
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const std::string base = name_of_running_test();
    std::random_device random;
    // create_directory makes the directory only when no such name exists, so
    // a name another process took meanwhile is never shared: draw another.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const uint64_t suffix = (static_cast<uint64_t>(random()) << 32) ^ random();
      path_ = (root / (base + "_" + std::to_string(suffix))).string();
      if (std::filesystem::create_directory(path_, ec)) {
        made_ = true;
        return;
      }
      if (ec) break;
    }
    // The test fails; made_ stays false, so nothing is removed at the end.
    ADD_FAILURE() << "cannot make a directory for " << base << " under " << root.string()
                  << (ec ? ": " + ec.message() : std::string());
  }
  // Removes the directory and everything in it; errors are ignored.
  ~TestDir() {
    if (!made_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The directory itself.
  const std::string& path() const { return path_; }
  // A path inside the directory; the name may hold further "/" parts.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  // "Suite.Test" of the running test, with every byte a file name should not
  // hold (the "/" of parameterised names, say) turned into "_".
  static std::string name_of_running_test() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
    for (char& c : name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
      if (!plain) c = '_';
    }
    return name;
  }

  std::string path_;
  bool made_ = false;
};

}  // namespace testing_support

#endif  // DIC_TESTS_TEST_DIR_H_
