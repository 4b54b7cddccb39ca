// Full-text search: the walk of every entry, the text indexed and the search.
#include "control/fulltext.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "control/session.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/fulltext_index.h"
#include "platform/terminal.h"
#include "search/index_walk.h"
#include "text/body_text.h"
#include "text/entry_display.h"
#include "text/json_output.h"

namespace dic {
namespace {

// Index types whose leaves lead to entries: the hierarchical indexes, not
// the text, menu, copyright, picture or multi-index entries.
bool leads_to_entries(uint8_t type) { return type >= 0x30 && type < 0xD0; }

// The index keeps each entry's text position as one number, growing in book
// order.
constexpr int64_t kBlockBytes = 2048;

int64_t position_of(const Hit& hit) { return int64_t{hit.block} * kBlockBytes + hit.offset; }

// False for a position no block number holds.
bool hit_of(int64_t position, Hit& hit) {
  if (position < 0 || position / kBlockBytes > int64_t{UINT32_MAX}) return false;
  hit.block = static_cast<uint32_t>(position / kBlockBytes);
  hit.offset = static_cast<uint16_t>(position % kBlockBytes);
  return true;
}

// The progress of a build on standard error: a line at the start and one at
// the end; on a terminal the start line shows the share done, redrawn in
// place at most four times a second.
class IndexingLine {
 public:
  IndexingLine(bool shown, size_t entries) : shown_(shown), entries_(entries) {
    if (!shown_) return;
    terminal_ = platform::terminal_stderr_is_tty();
    start_ = platform::string_printf("Indexing %zu entries for full-text search...", entries_);
    platform::err_write(terminal_ ? start_ : start_ + "\n");
    last_ = std::chrono::steady_clock::now();
  }
  void step(size_t done) {
    if (!terminal_ || entries_ == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    platform::err_printf("\r%s %zu%%", start_.c_str(), done * 100 / entries_);
  }
  // Ends the start line on a terminal (after a failure too, so that the
  // message stands on a line of its own).
  void finish(bool done) {
    if (terminal_) platform::err_printf("\r%s%s\n", start_.c_str(), done ? " 100%" : "");
    terminal_ = false;
  }
  ~IndexingLine() { finish(false); }

 private:
  bool shown_, terminal_ = false;
  size_t entries_;
  std::string start_;
  std::chrono::steady_clock::time_point last_;
};

// The most character units one entry's text gives the index: a malformed
// book whose text never ends cannot stall the build.
constexpr size_t kMaxEntryUnits = 1 << 20;

// A hash of the gaiji map, part of the identity: the indexed text holds the
// mapped texts.
uint64_t map_hash(const GaijiMap& map) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](unsigned char c) { hash = (hash ^ c) * 1099511628211ull; };
  for (const GaijiMapEntry* chain : map.chains) {
    for (const GaijiMapEntry* e = chain; e != nullptr; e = e->next) {
      mix(static_cast<unsigned char>(e->code >> 8));
      mix(static_cast<unsigned char>(e->code));
      mix(e->kind);
      for (const char* p = e->text; p != nullptr && *p != '\0'; ++p)
        mix(static_cast<unsigned char>(*p));
      mix(0);
    }
  }
  return hash;
}

}  // namespace

std::vector<Hit> all_entries(Session& session, bool* broken) {
  Searcher& searcher = session.search;
  std::vector<Hit> hits;
  if (broken != nullptr) *broken = false;
  const IndexTableState& table = searcher.index_table;
  for (int i = 0; i < table.book_entries && i < kMaxIndexEntries; ++i) {
    const IndexEntry entry = table.entries[i];
    if (!leads_to_entries(entry.type)) continue;
    // A walk that breaks keeps the hits before the break; the other indexes
    // mostly lead to the same entries.
    if (!walk_whole_index(searcher, entry, hits) && broken != nullptr) *broken = true;
  }
  hits.erase(std::remove_if(hits.begin(), hits.end(),
                            [](const Hit& h) { return h.offset >= kBlockBytes; }),
             hits.end());
  compact_hits(hits);
  searcher.index_search.has_chosen = false;
  return hits;
}

std::string entry_text(Session& session, const Hit& hit) {
  // The text as extract mode gives it, each entry alone.
  Settings& settings = session.settings;
  const bool extract = settings.extract, noseparate = settings.noseparate, json = settings.json;
  const bool entry = settings.entry, contin = settings.contin;
  settings.extract = true;
  settings.noseparate = false;
  settings.json = false;
  settings.entry = false;
  settings.contin = false;
  std::string sjis;
  // Its references numbered from ① as a search of it alone shows them.
  clear_references(session.display);
  if (begin_entry_text(session.display, hit.block, hit.offset) == 0) {
    for (size_t n = 0; n < kMaxEntryUnits; ++n) {
      const int unit = next_text_char(session.display);
      if (unit == kEndOfText) break;
      if (unit < 0 || unit == 0x08) continue;
      if (unit > 0xFF) sjis.push_back(static_cast<char>(unit >> 8));
      sjis.push_back(static_cast<char>(unit & 0xFF));
    }
  }
  reset_text_pending(session.display);
  settings.extract = extract;
  settings.noseparate = noseparate;
  settings.json = json;
  settings.entry = entry;
  settings.contin = contin;
  return platform::sjis_to_utf8(sjis);
}

bool fulltext_target(Session& session, std::string& path, std::string& identity,
                     std::string& error) {
  const DictionaryEntry* entry = session.registry.current;
  if (entry == nullptr || entry->path == nullptr) {
    error = "no dictionary is open";
    return false;
  }
  char part[96];
  std::snprintf(part, sizeof part, "%d/%d/%d/%d/%" PRIu32 "/%016" PRIx64, entry->kind,
                entry->file_number, entry->second_number, entry->third_number, entry->first_sector,
                map_hash(session.gaiji_map));
  // The dictionary as the session names it: a new path, subbook or map is
  // another index.
  const std::string key = std::string(entry->path) + '\n' + part;
  FulltextState& state = session.fulltext;
  if (state.entry != entry || state.key != key || state.path.empty()) {
    state = FulltextState();
    // A drive is named by its number: the book is the disc in the drive's
    // device or image.
    std::string source = entry->path;
    if (entry->kind == kKindDevice || entry->kind == kKindIsoBook) {
      char* end = nullptr;
      const long drive = std::strtol(entry->path, &end, 16);
      if (end != entry->path && *end == '\0' && drive >= 0 && drive < 26)
        source = platform::mscdex_drive_path(static_cast<int>(drive));
    }
    const platform::BookIdentity book = platform::book_identity(source, part);
    if (book.empty()) {
      error = std::string("cannot read ") + entry->path;
      return false;
    }
    state.path = platform::fulltext_index_path(book);
    if (state.path.empty()) {
      error = "no cache folder for the full-text index (set XDG_CACHE_HOME or HOME)";
      return false;
    }
    state.entry = entry;
    state.key = key;
    state.identity = book.whole;
  }
  path = state.path;
  identity = state.identity;
  return true;
}

bool ensure_fulltext_index(Session& session, bool progress, std::string& error) {
  std::string path, identity;
  if (!fulltext_target(session, path, identity, error)) return false;
  FulltextState& state = session.fulltext;
  // Found once a session: a search that cannot read it then looks again.
  if (state.ready || platform::fulltext_index_ready(path, identity)) {
    state.ready = true;
    return true;
  }
  platform::FulltextBuildPtr build = platform::fulltext_begin(path, identity, error);
  if (!build) return false;
  bool broken = false;
  const std::vector<Hit> entries = all_entries(session, &broken);
  // An index that cannot be read to its end: what the others reach is
  // indexed, and the user is told.
  if (broken && progress)
    platform::err_printf(
        "dic: full-text search: an index page of the book cannot be read or is malformed; "
        "entries only it leads to are not indexed\n");
  IndexingLine line(progress, entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    line.step(i);
    if (!platform::fulltext_add(*build, position_of(entries[i]), entry_text(session, entries[i]),
                                error))
      return false;
  }
  if (!platform::fulltext_commit(std::move(build), error)) return false;
  line.finish(true);
  if (progress) platform::err_printf("Full-text index written: %s\n", path.c_str());
  state.ready = true;
  return true;
}

const char* fulltext_query_of(const Session& session, const char* line) {
  if (line[0] == kFulltextMark) return line + 1;
  if (static_cast<unsigned char>(line[0]) == 0x81 && static_cast<unsigned char>(line[1]) == 0x48)
    return line + 2;  // ？
  return session.settings.fulltext ? line : nullptr;
}

void show_fulltext_search(Session& session, const char* line, const char* query) {
  SearchResult result;
  std::string error;
  if (!fulltext_search_line(session, platform::sjis_to_utf8(query), result, error)) {
    platform::err_printf("dic: full-text search: %s\n", error.c_str());
    return;
  }
  if (session.settings.json) {
    json_report(session.display, line, result);
  } else {
    report_hits(session.display, result);
  }
}

bool fulltext_search_line(Session& session, std::string_view query, SearchResult& result,
                          std::string& error) {
  result = SearchResult();
  // A refused query is refused before any index is built.
  if (platform::fulltext_match_expression(query, error).empty()) return false;
  if (!ensure_fulltext_index(session, true, error)) return false;
  platform::FulltextResult found;
  if (!platform::fulltext_search(session.fulltext.path, query, kMaxHits, found, error)) {
    // The index found at an earlier search may be gone (removed by hand, or
    // replaced by one of a newer version of the book): it is looked for, or
    // built, once more.
    session.fulltext.ready = false;
    if (!ensure_fulltext_index(session, true, error) ||
        !platform::fulltext_search(session.fulltext.path, query, kMaxHits, found, error))
      return false;
  }
  for (int64_t position : found.positions) {
    Hit hit;
    if (!hit_of(position, hit)) {
      error = "the full-text index " + session.fulltext.path + " is damaged (build it again)";
      return false;
    }
    result.hits.push_back(hit);
  }
  result.count = static_cast<int>(result.hits.size());
  result.total = static_cast<int>(std::min<size_t>(found.total, INT32_MAX));
  return true;
}

}  // namespace dic
