// The program-wide state, started afresh for each input of a fuzz target,
// and released after it.
#ifndef DIC_FUZZ_FRESH_STATE_H_
#define DIC_FUZZ_FRESH_STATE_H_

#include "book/sector_cache.h"
#include "control/program_reset.h"

namespace fuzz {

// The whole program as at start-up, with a new sector cache.
inline void fresh_book_state() {
  dic::reset_program();
  dic::sector_cache_init();
}

// Frees what an input left allocated.
inline void release_book_state() { dic::reset_program(); }

}  // namespace fuzz

#endif  // DIC_FUZZ_FRESH_STATE_H_
