// The full-text index of a book: an SQLite FTS5 table of every entry's text
// (UTF-8, as the entry is shown) with the tokenizer of
// codec/fulltext_tokens.h, in a file of the user's cache folder named after
// the book's identity. A build writes a temporary file beside it and renames
// it into place, so that a reader sees no index or a whole one, whatever
// other builders run at once. Without SQLite at build time every call
// reports that full-text search is not available.
#ifndef DIC_PLATFORM_FULLTEXT_INDEX_H_
#define DIC_PLATFORM_FULLTEXT_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True when the program was built with SQLite.
bool fulltext_available();

// The identity of a book file or image and the part of it meant (a
// subbook, a gaiji map). place names the book: its real path and the part,
// the same for every version of it; whole adds what changes with the book
// (its size, modification time and a hash of its first blocks) and the form
// of the index. Empty when the file cannot be read.
struct BookIdentity {
  std::string place;
  std::string whole;
  bool empty() const { return whole.empty(); }
};
BookIdentity book_identity(const std::string& path, std::string_view part);

// The index file of a book: $XDG_CACHE_HOME/dic/ (else ~/.cache/dic/) and a
// name made of a hash of the place and one of the whole identity, so that
// the indexes of older versions of the same book can be told apart from
// those of other books. Empty when neither variable names a folder.
std::string fulltext_index_path(const BookIdentity& identity);

// A build under way: entries are added in book order, each with its
// position (a number that grows from one entry to the next), then committed.
struct FulltextBuild;
struct FulltextBuildDeleter {
  void operator()(FulltextBuild* build) const;  // abandons an uncommitted build
};
using FulltextBuildPtr = std::unique_ptr<FulltextBuild, FulltextBuildDeleter>;

// Starts the build of the index at path for the identity: makes the cache
// folder and a temporary file beside path. nullptr, with a message in error,
// when the folder cannot be made or written.
FulltextBuildPtr fulltext_begin(const std::string& path, const std::string& identity,
                                std::string& error);
// Adds one entry's text (UTF-8). False, with a message, on a write failure
// or a position not above the one before.
bool fulltext_add(FulltextBuild& build, int64_t position, std::string_view text,
                  std::string& error);
// Writes the index, renames it into place and removes the indexes of older
// versions of the same book from the folder; on a failure the temporary
// file is removed and nothing is left. False, with a message.
bool fulltext_commit(FulltextBuildPtr build, std::string& error);

// True when the index at path exists and was built for the identity.
bool fulltext_index_ready(const std::string& path, const std::string& identity);

// What a search found: the positions of its first hits (at most the cap
// asked for), best first by relevance then in book order, and how many
// entries match in all.
struct FulltextResult {
  std::vector<int64_t> positions;
  size_t total = 0;
};

// The matches a search ranks by relevance: the first ones in book order. A
// query found in more entries (one common kana) shows the best of these,
// so that its cost stays bounded; every match is still counted.
constexpr size_t kFulltextRanked = 10000;

// Searches the index at path. The query's words (separated by white space)
// must all occur; a part in double quotes is one phrase. False, with a
// message, for a query that is not valid UTF-8, holds control characters or
// has nothing to search for, and when the index cannot be read.
bool fulltext_search(const std::string& path, std::string_view query, size_t cap,
                     FulltextResult& result, std::string& error);

// The query as the index's match expression: each word or quoted part a
// quoted phrase, joined by AND. Empty, with a message, for a query refused as
// fulltext_search refuses it.
std::string fulltext_match_expression(std::string_view query, std::string& error);

}  // namespace platform

#endif  // DIC_PLATFORM_FULLTEXT_INDEX_H_
