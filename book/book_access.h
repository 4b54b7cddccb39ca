// What one reader of books holds: the sector source with its cache, and the
// disc directory with the current file and the block buffer. Each session
// has its own, so that several can read the same book at once: nothing of
// book/ is shared between them but the memory images of platform/.
#ifndef DIC_BOOK_BOOK_ACCESS_H_
#define DIC_BOOK_BOOK_ACCESS_H_

#include "book/disc_directory.h"
#include "book/sector_cache.h"

namespace dic {

struct BookAccess {
  BookAccess() = default;
  // Closes the source and frees the source names and the cache slots.
  ~BookAccess() { sector_cache_reset_for_test(*this); }
  BookAccess(const BookAccess&) = delete;
  BookAccess& operator=(const BookAccess&) = delete;

  SectorReader sector_reader;
  DiscDirectory disc_directory;
};

}  // namespace dic

#endif  // DIC_BOOK_BOOK_ACCESS_H_
