// The session each unit test runs in: tests/fresh_program.cpp makes a new
// one before each test, after putting the process's back ends back as at
// start (control/program_reset.h).
#ifndef DIC_TESTS_SESSION_FIXTURE_H_
#define DIC_TESTS_SESSION_FIXTURE_H_

#include "control/session.h"

namespace dic {

// The running test's session.
Session& session();

// Ends the running test's session and starts a new one, with the back ends
// put back: what a test sees after it is what dic has when it starts.
void renew_session();

}  // namespace dic

#endif  // DIC_TESTS_SESSION_FIXTURE_H_
