// The fixture of the tests that run the program's modules on a book: the
// sector cache is ready and the charset is chosen from DICCHARSET, as start-up
// leaves them. Each test starts from the state of a program just started (the
// listener in tests/fresh_program.cpp resets everything before it).
#ifndef DIC_TESTS_PROGRAM_TEST_H_
#define DIC_TESTS_PROGRAM_TEST_H_

#include <gtest/gtest.h>

#include "book/sector_cache.h"
#include "platform/charset.h"
#include "platform/process.h"
#include "tests/session_fixture.h"

namespace testing_support {

class ProgramTest : public ::testing::Test {
 protected:
  // charset: the DICCHARSET of the test's run ("UTF-8", "CP932").
  explicit ProgramTest(const char* charset) : charset_(charset) {}

  void SetUp() override {
    dic::sector_cache_init(dic::session().book);
    platform::env_set("DICCHARSET", charset_);
    platform::charset_reset();
  }

 private:
  const char* charset_;
};

}  // namespace testing_support

#endif  // DIC_TESTS_PROGRAM_TEST_H_
