// The program-wide state of book access, started afresh for each input of a
// fuzz target, and released after it.
#ifndef DIC_FUZZ_FRESH_STATE_H_
#define DIC_FUZZ_FRESH_STATE_H_

#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/settings.h"
#include "search/index_table.h"

namespace fuzz {

// Settings, registry, index table, directory, stream and a new sector cache.
inline void fresh_book_state() {
  dic::registry_reset_for_test();
  dic::settings = dic::Settings();
  dic::free_multi_index_tables();
  dic::index_table = dic::IndexTableState();
  dic::sector_cache_reset_for_test();
  dic::disc_directory = dic::DiscDirectory();
  dic::block_stream = dic::BlockStream();
  dic::sector_cache_init();
}

// Frees what an input left allocated.
inline void release_book_state() {
  dic::registry_reset_for_test();
  dic::free_multi_index_tables();
  dic::sector_cache_reset_for_test();
}

}  // namespace fuzz

#endif  // DIC_FUZZ_FRESH_STATE_H_
