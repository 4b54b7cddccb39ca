// Full-text search of the current dictionary: every entry's text as dic -t
// shows it (gaiji as their mapped text, else their codes), indexed once in a
// sidecar file of the user's cache folder (platform/fulltext_index.h) and
// searched for words and phrases. The hits come back as any search's do.
#ifndef DIC_CONTROL_FULLTEXT_H_
#define DIC_CONTROL_FULLTEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "search/index_search.h"

namespace dic {

struct Session;
struct DictionaryEntry;

// What a session knows of the current dictionary's index: its file and the
// book's identity, worked out once for the dictionary and gaiji map they
// were made for, and whether a good index was found there.
struct FulltextState {
  const DictionaryEntry* entry = nullptr;
  std::string key;  // the path, subbook and gaiji map the identity was made for
  std::string path, identity;
  bool ready = false;
};

// The mark that begins a full-text keyword line ("?drinking water").
constexpr char kFulltextMark = '?';

// The query of a keyword line (Shift-JIS) that searches the entries' text:
// the rest of a line that begins with the mark (or its full-width form), or
// any line with --fulltext; nullptr for a line the indexes search.
const char* fulltext_query_of(const Session& session, const char* line);

// Searches the current dictionary's text for the query (Shift-JIS) and shows
// the hits as any search's are shown (or writes them as JSON); a refused
// query or an index that cannot be built is said on standard error.
void show_fulltext_search(Session& session, const char* line, const char* query);

// Every entry that the current dictionary's indexes reach, once each, in
// book order. broken, when given, tells whether an index could not be read
// to its end (the entries before the break are there).
std::vector<Hit> all_entries(Session& session, bool* broken = nullptr);

// The text of the entry at the hit as the index holds it (UTF-8): the
// decoded text without line cuts, gaiji as their mapped text or codes.
std::string entry_text(Session& session, const Hit& hit);

// The index file and identity of the current dictionary, worked out once a
// session for each dictionary (and gaiji map); false, with a message, when
// it has none (no cache folder, the book cannot be read).
bool fulltext_target(Session& session, std::string& path, std::string& identity,
                     std::string& error);

// Builds the current dictionary's index unless a good one is there; with
// progress, standard error gets a line at the start and one at the end, and
// on a terminal the share done, updated in place. False, with a message,
// when it cannot be built; no part of an index is left then.
bool ensure_fulltext_index(Session& session, bool progress, std::string& error);

// Searches the current dictionary for the query (UTF-8), building its index
// first when needed: the hits, at most kMaxHits, best first, and in total
// how many entries match. False, with a
// message, when the query is refused or the index cannot be built or read.
bool fulltext_search_line(Session& session, std::string_view query, SearchResult& result,
                          std::string& error);

}  // namespace dic

#endif  // DIC_CONTROL_FULLTEXT_H_
