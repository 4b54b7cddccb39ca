// Fuzz target: the input is an EDICT file (EUC-JP or UTF-8, told apart by its
// bytes), written as a searchable book by dicbook's EDICT writer; every line
// is an entry or skipped, never a crash or a read outside the input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/edict_book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  authoring::Book book;
  authoring::EdictStats stats;
  std::string error;
  try {
    if (authoring::add_edict_to_book(text, book, stats, error) != 0) return 0;
    const std::vector<uint8_t> bytes = book.build();
    if (bytes.size() % 2048 != 0) __builtin_trap();
  } catch (const authoring::BookError&) {
    // A line too long for its field, say: reported to the user, not a crash.
  }
  return 0;
}
