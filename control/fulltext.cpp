// Full-text search: the walk of every entry, the text indexed and the search.
#include "control/fulltext.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "control/session.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/fulltext_index.h"
#include "text/body_text.h"
#include "text/entry_display.h"
#include "text/json_output.h"

namespace dic {
namespace {

// Index types whose leaves lead to entries: the hierarchical indexes, not
// the text, menu, copyright, picture or multi-index entries.
bool leads_to_entries(uint8_t type) { return type >= 0x30 && type < 0xD0; }

// Rows of the index are text positions in book order.
constexpr int64_t kRowsPerBlock = 2048;

int64_t row_of(const Hit& hit) { return int64_t{hit.block} * kRowsPerBlock + hit.offset; }

Hit hit_of(int64_t row) {
  Hit hit;
  hit.block = static_cast<uint32_t>(row / kRowsPerBlock);
  hit.offset = static_cast<uint16_t>(row % kRowsPerBlock);
  return hit;
}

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

std::vector<Hit> all_entries(Session& session) {
  Searcher& searcher = session.search;
  std::vector<Hit> hits;
  const IndexTableState& table = searcher.index_table;
  for (int i = 0; i < table.book_entries && i < kMaxIndexEntries; ++i) {
    const IndexEntry entry = table.entries[i];
    if (!leads_to_entries(entry.type)) continue;
    // An empty key in prefix mode matches every key of the index.
    IndexSearchState& s = searcher.index_search;
    s.chosen = entry;
    s.has_chosen = true;
    searcher.key_prep.match_mode = MatchMode::prefix;
    searcher.key_prep.folded_key[0] = searcher.key_prep.folded_key[1] = 0;
    searcher.key_prep.unfolded_key[0] = searcher.key_prep.unfolded_key[1] = 0;
    if (descend(searcher) != 0) continue;
    // The walk reads each page once at most (its page cap), so it ends.
    int rc;
    while ((rc = next_hit(searcher)) >= 0) {
      if (rc == 0 && s.current_hit.offset < kRowsPerBlock) hits.push_back(s.current_hit);
    }
  }
  std::sort(hits.begin(), hits.end(), hit_before);
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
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
  // The first number is the form of the index: a new form builds anew.
  std::snprintf(part, sizeof part, "1/%d/%d/%d/%d/%" PRIu32 "/%016" PRIx64, entry->kind,
                entry->file_number, entry->second_number, entry->third_number, entry->first_sector,
                map_hash(session.gaiji_map));
  // A drive is named by its number: the book is the disc in the drive's
  // device or image.
  std::string source = entry->path;
  if (entry->kind == kKindDevice || entry->kind == kKindIsoBook) {
    char* end = nullptr;
    const long drive = std::strtol(entry->path, &end, 16);
    if (end != entry->path && *end == '\0' && drive >= 0 && drive < 26)
      source = platform::mscdex_drive_path(static_cast<int>(drive));
  }
  identity = platform::book_identity(source, part);
  if (identity.empty()) {
    error = std::string("cannot read ") + entry->path;
    return false;
  }
  path = platform::fulltext_index_path(identity);
  if (path.empty()) {
    error = "no cache folder for the full-text index (set XDG_CACHE_HOME or HOME)";
    return false;
  }
  return true;
}

bool ensure_fulltext_index(Session& session, bool progress, std::string& error) {
  std::string path, identity;
  if (!fulltext_target(session, path, identity, error)) return false;
  if (platform::fulltext_index_ready(path, identity)) return true;
  platform::FulltextBuildPtr build = platform::fulltext_begin(path, identity, error);
  if (!build) return false;
  const std::vector<Hit> entries = all_entries(session);
  if (progress)
    platform::err_printf("Indexing %zu entries for full-text search...\n", entries.size());
  for (const Hit& hit : entries) {
    if (!platform::fulltext_add(*build, row_of(hit), entry_text(session, hit), error)) return false;
  }
  if (!platform::fulltext_commit(std::move(build), error)) return false;
  if (progress) platform::err_printf("Full-text index written: %s\n", path.c_str());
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
  std::string path, identity;
  if (!fulltext_target(session, path, identity, error)) return false;
  platform::FulltextResult found;
  if (!platform::fulltext_search(path, query, kMaxHits, found, error)) return false;
  for (int64_t row : found.rows) result.hits.push_back(hit_of(row));
  result.count = static_cast<int>(result.hits.size());
  return true;
}

}  // namespace dic
