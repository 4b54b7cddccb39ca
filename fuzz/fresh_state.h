// The session of a fuzz target, started afresh for each input, and released
// after it.
#ifndef DIC_FUZZ_FRESH_STATE_H_
#define DIC_FUZZ_FRESH_STATE_H_

#include <memory>

#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/session.h"

namespace fuzz {

inline std::unique_ptr<dic::Session>& current_session() {
  static std::unique_ptr<dic::Session> session;
  return session;
}

// The session of the input being run.
inline dic::Session& session() { return *current_session(); }

// A new session, the back ends as at start-up.
inline void fresh_session() {
  current_session().reset();
  dic::reset_back_ends();
  current_session() = std::make_unique<dic::Session>();
}

// A new session with a sector cache.
inline void fresh_book_state() {
  fresh_session();
  dic::sector_cache_init(session().book);
}

// Frees what an input left allocated.
inline void release_book_state() {
  current_session().reset();
  dic::reset_back_ends();
}

}  // namespace fuzz

#endif  // DIC_FUZZ_FRESH_STATE_H_
