// The word classes an entry's text names, as EDICT writes them at the head
// of each sense: "(v5k,vt) (1) to write" gives v5k (vt and vi, the
// transitivity, name no class). The retry of an inflected keyword keeps
// those of its dictionary form's entries whose class the ending allows
// (search/inflection.h): かいた is 書く's past, never 核's.
#ifndef DIC_SEARCH_ENTRY_CLASSES_H_
#define DIC_SEARCH_ENTRY_CLASSES_H_

#include <string>
#include <vector>

#include "search/index_search.h"

namespace dic {

struct Searcher;

// The text of an entry read for its classes: its heading and first senses.
constexpr int kClassTextBytes = 1024;

// True for a part-of-speech code of EDICT's that names a word class (v5k,
// v1, vs-i, adj-i, n, exp, ...).
bool is_class_code(const std::string& code);

// The class codes of the entry whose text begins at the hit, in the order
// the text names them, each once: those in parentheses, separated by commas,
// within the first kClassTextBytes bytes of its text and before the next
// entry's heading. None when the text cannot be read. Reads through the
// block buffer, so not in the middle of an index walk.
std::vector<std::string> entry_class_codes(Searcher& searcher, const Hit& hit);

}  // namespace dic

#endif  // DIC_SEARCH_ENTRY_CLASSES_H_
