// The books of a session as DICT databases (see session_books.h).
#include "server/session_books.h"

#include <algorithm>
#include <string_view>

#include "book/registry.h"
#include "platform/charset.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "text/body_text.h"

namespace dic {

namespace {

constexpr uint8_t kCopyrightType = 0x02;
// Lines of one entry at most (a text without its end mark stops there), and
// of the copyright notice.
constexpr size_t kEntryLineCap = 2000;
// Display columns of a line; longer ones are wrapped as the display wraps.
constexpr int kLineColumns = kFillLineBufferSize - 3;

// Makes a line of nothing but spaces empty, which is how entry_lines recognizes the blank lines at
// the end of an entry.
std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

std::string database_name(const std::string& title, const std::vector<DictDatabase>& taken) {
  // A book registered without a title is titled by its path: its file name
  // without the extension names it.
  std::string_view from = title;
  // Only a title with a slash is taken for a path. Any other keeps what follows its dot: "Vol.2"
  // becomes vol2.
  if (size_t slash = from.rfind('/'); slash != std::string_view::npos) {
    from.remove_prefix(slash + 1);
    // A dot in first place starts a hidden file's name and not an extension, so dir/.hidden gives
    // hidden.
    if (size_t dot = from.rfind('.'); dot != std::string_view::npos && dot > 0)
      from = from.substr(0, dot);
  }
  std::string base;
  // Goes byte by byte; the bytes of a non-ASCII UTF-8 character are outside all three ranges and
  // add nothing.
  for (char c : from) {
    if (c >= 'A' && c <= 'Z') base += static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) base += c;
    // The limit holds for the base alone; a number added below can make the name longer.
    if (base.size() >= 16) break;
  }
  if (base.empty()) base = "book";
  auto used = [&](const std::string& name) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const DictDatabase& d) { return d.name == name; });
  };
  std::string name = base;
  for (int n = 2; used(name); ++n) name = base + std::to_string(n);
  return name;
}

std::string match_headword(const std::string& heading) {
  size_t end = heading.size();
  // The earliest stop in the heading wins, whatever its place in this list. The escaped ones are
  // whole UTF-8 characters, searched as strings because their first byte also begins many other
  // characters.
  for (const char* stop : {" ", "\t", "\xE3\x80\x80", "\xE3\x80\x90", "[", "\xEF\xBC\xBB"}) {
    size_t at = heading.find(stop);
    // A stop at the very start is passed over, since cutting there would leave nothing: "[abc]
    // def" is cut at its space and gives "[abc]".
    if (at != std::string::npos && at > 0) end = std::min(end, at);
  }
  return heading.substr(0, end);
}

// Walks the registry once, so dictionaries must be registered before this. Both vectors are filled
// in step: a database number is an index into either. The entries stay the registry's, and must
// live as long as this object.
SessionBooks::SessionBooks(Session& session) : session_(session) {
  for (DictionaryEntry* e = session.registry.entries; e; e = e->next) {
    std::string title = platform::sjis_to_utf8(e->title ? e->title : "");
    // Each name is chosen against those already listed, so two books titled EDICT become edict and
    // edict2.
    databases_.push_back({database_name(title, databases_), title});
    entries_.push_back(e);
  }
}

// Makes the database the session's current dictionary. Every search and read below goes through
// the current one, so the public calls begin here and give nothing when it fails.
bool SessionBooks::select(size_t database) {
  if (database >= entries_.size()) return false;
  DictionaryEntry* entry = entries_[database];
  if (session_.registry.current == entry) return true;
  // Cleared before the opening, so that after a failure no entry counts as current and the next
  // select opens its dictionary again instead of returning early.
  session_.registry.current = nullptr;
  if (open_dictionary(session_, entry) != 0) return false;
  session_.registry.current = entry;
  return true;
}

bool SessionBooks::open_any() {
  for (size_t d = 0; d < entries_.size(); ++d)
    if (select(d)) return true;
  return false;
}

std::vector<std::string> SessionBooks::entry_lines(uint32_t block, uint16_t offset,
                                                   size_t max_lines) {
  std::vector<std::string> lines;
  if (begin_entry_text(session_.display, block, offset) != 0) return lines;
  char buffer[kFillLineBufferSize];
  // The count is tested first, so a caller that asks for one line has only one read.
  while (lines.size() < max_lines && fill_line(session_.display, buffer, kLineColumns))
    lines.push_back(trim_right(platform::sjis_to_utf8(buffer)));
  // The cap can stop the reading in the middle of an entry; what is still pending must not run
  // into the next entry read through the same display.
  reset_text_pending(session_.display);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Searches the word as given, then once more by its headword if that differs: "いぬ【犬】" is retried
// as "いぬ". A search still ambiguous gives no definitions.
std::vector<DictDefinition> SessionBooks::define(size_t database, const std::string& word,
                                                 size_t cap) {
  std::vector<DictDefinition> found;
  if (!select(database)) return found;
  SearchResult r = search_line(session_.search, platform::utf8_to_sjis(word).c_str());
  // A reference's text ("{ねこ【猫】}", which a client sends back) or a
  // whole heading is found by its headword.
  if ((r.ambiguous || r.count == 0) && match_headword(word) != word)
    r = search_line(session_.search, platform::utf8_to_sjis(match_headword(word)).c_str());
  if (r.ambiguous) return found;
  for (const Hit& h : r.hits) {
    // The cap counts definitions kept; hits without readable text are skipped and do not use it
    // up.
    if (found.size() >= cap) break;
    DictDefinition d;
    d.lines = entry_lines(h.block, h.offset, kEntryLineCap);
    if (d.lines.empty()) continue;
    // The word as asked, not the entry's own heading: for 食べた the headword stays 食べた while the
    // first line reads たべる【食べる】.
    d.headword = word;
    found.push_back(std::move(d));
  }
  return found;
}

std::vector<std::string> SessionBooks::match(size_t database, DictStrategy strategy,
                                             const std::string& word, size_t cap) {
  std::vector<std::string> found;
  if (!select(database)) return found;
  std::string line = platform::utf8_to_sjis(word);
  // The strategy is put into the search line itself: みず becomes みず* for a prefix, *みず for a suffix
  // and +みず for a word.
  switch (strategy) {
    case DictStrategy::prefix:
      line += "*";
      break;
    case DictStrategy::suffix:
      line = "*" + line;
      break;
    case DictStrategy::word:
      line = "+" + line;
      break;
    // Both send the plain word; they part below, where exact drops the hits found through a
    // dictionary form.
    case DictStrategy::exact:
    case DictStrategy::deinflect:
      break;
  }
  SearchResult r = search_line(session_.search, line.c_str());
  if (r.ambiguous) return found;
  // An exact match is the word as written, not a dictionary form of it: the
  // hits before the first section.
  size_t n = r.hits.size();
  // If まった is hit 0 and the first section, with まつ, starts at 1, n becomes 1 and only まった stays. A
  // negative start counts as 0, and n never exceeds the number of hits.
  if (strategy == DictStrategy::exact && !r.sections.empty())
    n = std::min(n, static_cast<size_t>(std::max(r.sections[0].start, 0)));
  for (size_t i = 0; i < n; ++i) {
    const Hit& h = r.hits[i];
    if (found.size() >= cap) break;
    std::vector<std::string> first = entry_lines(h.block, h.offset, 1);
    if (first.empty()) continue;
    std::string headword = match_headword(first[0]);
    if (headword.empty()) continue;
    // Entries that share a headword are answered once, in the order of the hits, so the cap counts
    // distinct headwords.
    if (std::find(found.begin(), found.end(), headword) == found.end()) found.push_back(headword);
  }
  return found;
}

std::vector<std::string> SessionBooks::info(size_t database) {
  std::vector<std::string> lines;
  if (!select(database)) return lines;
  lines.push_back(databases_[database].title);
  // The notice is read from the start of its first block. A book without one answers its title
  // alone.
  if (const IndexEntry* copyright = slot_entry(session_.search, kCopyrightType)) {
    lines.push_back("");
    for (std::string& l : entry_lines(copyright->start_block, 0, kEntryLineCap))
      lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace dic
