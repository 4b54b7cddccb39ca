// What one searcher of books holds: the open book's index table, the key
// being prepared, the walk of the index and the hits of the last search, and
// the book access it reads through. Each session has its own; two searchers
// over two book accesses may search the same book at once.
#ifndef DIC_SEARCH_SEARCHER_H_
#define DIC_SEARCH_SEARCHER_H_

#include "book/book_access.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "search/key_prep.h"

namespace dic {

// The settings that the search reads; the program's settings are one.
struct SearchOptions {
  bool serach_index = false;  // -s: report the index used (the option's own spelling)
  // The keyword alone: no dictionary forms, romaji or suggestions after its
  // own hits (the exporter, which ranks an entry among its reading's hits).
  bool keyword_alone = false;
};

struct Searcher {
  Searcher(BookAccess& book_access, const SearchOptions& search_options)
      : book(book_access), options(search_options) {}
  // Releases the multi-index tables.
  ~Searcher() { free_multi_index_tables(*this); }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  BookAccess& book;
  const SearchOptions& options;
  IndexTableState index_table;
  KeyPrepState key_prep;
  IndexSearchState index_search;
};

// The index that the last keyword prepared was searched in, or nullptr when
// its preparation found none.
inline const IndexEntry* chosen_index(const Searcher& searcher) {
  return searcher.index_search.has_chosen ? &searcher.index_search.chosen : nullptr;
}

}  // namespace dic

#endif  // DIC_SEARCH_SEARCHER_H_
