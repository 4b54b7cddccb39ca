// Suggestions from the keys of an index.
#include "search/suggestions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "book/char_codes.h"
#include "search/index_search.h"
#include "search/searcher.h"

namespace dic {

namespace {

std::vector<uint16_t> codes_of(const unsigned char* jis, int bytes) {
  std::vector<uint16_t> codes;
  for (int i = 0; i + 1 < bytes && jis_at(jis, i) != 0; i += 2) codes.push_back(jis_at(jis, i));
  return codes;
}

}  // namespace

int edit_distance(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int limit) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  if (std::abs(n - m) > limit) return limit + 1;
  // Three rows of the table: two back for a swap.
  std::vector<int> before(m + 1), previous(m + 1), row(m + 1);
  for (int j = 0; j <= m; ++j) previous[j] = j;
  for (int i = 1; i <= n; ++i) {
    row[0] = i;
    int smallest = row[0];
    for (int j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
      smallest = std::min(smallest, row[j]);
    }
    if (smallest > limit) return limit + 1;
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return std::min(previous[m], limit + 1);
}

std::vector<SuggestedWord> suggest_words(Searcher& searcher, const unsigned char* keyword) {
  std::vector<SuggestedWord> out;
  const IndexEntry* entry = prepare_key(searcher, keyword);
  if (!entry || searcher.key_prep.match_mode != MatchMode::exact) return out;
  const IndexEntry index = *entry;
  const std::vector<uint16_t> target = codes_of(searcher.key_prep.folded_key, kKeyBufferSize);
  // Words of letters and digits only: a kana index folds its keys (small
  // kana as large ones), so that they read as no word, and a kanji word a
  // code or two away is another word, not a typing error.
  if (target.size() < 3) return out;
  for (uint16_t c : target)
    if ((c >> 8) != 0x23) return out;
  const int limit = target.size() > 5 ? 2 : 1;
  unsigned char folded[kKeyBufferSize];
  std::memcpy(folded, searcher.key_prep.folded_key, sizeof folded);

  // Each key within the limit: its distance and its entries.
  std::map<std::vector<uint16_t>, std::pair<int, int>> found;
  IndexSearchState& s = searcher.index_search;
  for (const int shared : {2, 1}) {
    if (found.size() >= static_cast<size_t>(kMaxSuggestions)) break;
    // The keys that begin with the keyword's first codes, in prefix mode.
    std::memset(searcher.key_prep.folded_key, 0, sizeof searcher.key_prep.folded_key);
    std::memcpy(searcher.key_prep.folded_key, folded, static_cast<size_t>(2 * shared));
    searcher.key_prep.match_mode = MatchMode::prefix;
    s.chosen = index;
    s.has_chosen = true;
    if (descend(searcher) != 0) continue;
    std::map<std::vector<uint16_t>, std::pair<int, int>> walk_found;
    std::vector<uint16_t> last;
    int last_distance = limit + 1;
    for (int walked = 0; walked < kSuggestionWalk && next_hit(searcher) == 0; ++walked) {
      std::vector<uint16_t> key = codes_of(s.current_key, s.current_key_length);
      if (key != last) {
        last = key;
        last_distance = key == target ? limit + 1 : edit_distance(target, key, limit);
      }
      if (last_distance <= limit)
        ++walk_found.try_emplace(key, last_distance, 0).first->second.second;
    }
    // The wider walk meets the keys of the narrower again: they keep their
    // counts.
    for (const auto& k : walk_found) found.insert(k);
  }
  std::vector<std::tuple<int, int, std::vector<uint16_t>>> ranked;
  for (const auto& [key, score] : found) ranked.emplace_back(score.first, -score.second, key);
  std::sort(ranked.begin(), ranked.end());
  for (const auto& [distance, entries, key] : ranked) {
    if (out.size() >= static_cast<size_t>(kMaxSuggestions)) break;
    SuggestedWord word{};
    for (size_t i = 0; i < key.size() && 2 * i + 3 < word.size(); ++i) {
      word[2 * i] = static_cast<unsigned char>(key[i] >> 8);
      word[2 * i + 1] = static_cast<unsigned char>(key[i]);
    }
    out.push_back(word);
  }
  return out;
}

}  // namespace dic
