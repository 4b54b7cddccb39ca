// Fuzz target: the input is a book source text, read and laid out as a book
// with dicbook's writer (index trees included); the writer either writes the
// book or reports the fault, never crashing or touching memory outside its
// buffers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  authoring::SourceBook source;
  std::string error;
  if (authoring::parse_book_source(text, "fuzz", source, error) != 0) return 0;
  // Pictures and sounds get small stand-ins for their files, which the
  // fuzzer does not read.
  for (authoring::SourceMedia& m : source.media) {
    m.loaded = true;
    m.bytes.assign(m.name.begin(), m.name.end());
  }
  std::vector<uint8_t> book;
  if (authoring::make_book(source, book, error) == 0 && book.size() % 2048 != 0) __builtin_trap();
  // What it writes back reads again.
  authoring::SourceBook again;
  if (authoring::parse_book_source(authoring::write_book_source(source), "again", again, error) !=
      0)
    __builtin_trap();
  return 0;
}
