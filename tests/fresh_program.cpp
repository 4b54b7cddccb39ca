// Every unit test starts from the state of a program just started, whatever
// ran before it in the same process: a listener puts back the environment
// variables dic reads, the console and keyboard back ends, the in-memory
// images and the allocations made to fail, and makes a new session, before
// each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "control/program_reset.h"
#include "control/session.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "testing/allocation_failure.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"

namespace testing_support {
namespace {

std::unique_ptr<dic::Session> current_session;

// Those dic reads, and those its charset is decided from.
constexpr const char* kVariables[] = {"DICOPT", "DICCHARSET", "DICDRIVES", "DICMECAB", "LC_ALL",
                                      "LC_CTYPE", "LANG", "DIC_SYSTEM_CONFIG",
                                      // the configuration and history files' folders
                                      "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"};

class FreshProgram : public testing::EmptyTestEventListener {
 public:
  FreshProgram() {
    for (size_t i = 0; i < std::size(kVariables); ++i) {
      const char* value = std::getenv(kVariables[i]);
      if (value != nullptr) at_start_[i] = value;
    }
  }

  void OnTestStart(const testing::TestInfo&) override {
    for (size_t i = 0; i < std::size(kVariables); ++i) {
      platform::env_set(kVariables[i], at_start_[i] ? at_start_[i]->c_str() : nullptr);
    }
    platform::end_capture();  // the console back to the terminal
    platform::set_keyboard_backend(nullptr);
    dic::renew_session();
    platform::remove_memory_images();  // no test sees another's images
    platform::stop_failing_allocations();
  }

 private:
  std::optional<std::string> at_start_[std::size(kVariables)];
};

// Installed before main, when the test program's objects are made.
const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshProgram);
  return true;
}();

}  // namespace
}  // namespace testing_support

namespace dic {

Session& session() {
  if (!testing_support::current_session) renew_session();
  return *testing_support::current_session;
}

void renew_session() {
  // The old session closes its sources before the back ends go.
  testing_support::current_session.reset();
  reset_back_ends();
  testing_support::current_session = std::make_unique<Session>();
}

}  // namespace dic
