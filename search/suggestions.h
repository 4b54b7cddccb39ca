// Words of the book close to a keyword of Latin letters that finds nothing,
// for the user to try instead: the keys of its index that begin as it does
// and lie within a small edit distance of it (recieve: receive, relieve), the
// closest first, then those with the most entries.
#ifndef DIC_SEARCH_SUGGESTIONS_H_
#define DIC_SEARCH_SUGGESTIONS_H_

#include <array>
#include <vector>

#include "search/key_prep.h"

namespace dic {

struct Searcher;

constexpr int kMaxSuggestions = 5;
// The index entries one search for suggestions reads at most.
constexpr int kSuggestionWalk = 20000;

using SuggestedWord = std::array<unsigned char, kKeyBufferSize>;  // a JIS string

// Edit distance of two code strings, a swap of two neighbours counting as
// one edit (recieve and receive: 1); any value above `limit` is limit + 1.
int edit_distance(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int limit);

// Up to kMaxSuggestions keys of the index that the keyword (a JIS string)
// is searched in, as the index folds them: those that share its first code
// or two and lie within one edit of it (two for a keyword of more than five
// codes), none equal to it. None for a keyword of fewer than three codes or
// of other codes than Latin letters and digits, a prefix or suffix search,
// or one that fits no index. Walks the index: the
// walk and the chosen index are the searcher's afterwards.
std::vector<SuggestedWord> suggest_words(Searcher& searcher, const unsigned char* keyword);

}  // namespace dic

#endif  // DIC_SEARCH_SUGGESTIONS_H_
