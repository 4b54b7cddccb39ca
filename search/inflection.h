// Dictionary forms of inflected Japanese keywords, tried when an exact search
// of a word in kana or kanji finds nothing: 食べた, 食べています → 食べる;
// 行きました → 行く; 高くない → 高い; 静かな → 静か; した → する.
//
// The forms come from MeCab's analysis where dic was built with it
// (platform/morphology.h), then from a compact table of the common verb and
// adjective endings of its own, so that the search works without it. Keys
// are JIS strings (search/key_prep.h).
#ifndef DIC_SEARCH_INFLECTION_H_
#define DIC_SEARCH_INFLECTION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "search/key_prep.h"

namespace dic {

constexpr int kMaxDictionaryForms = 32;
constexpr size_t kClassListSize = 40;

// Candidate dictionary forms in the order they are tried, none equal to the
// word or to one another, each with the word classes the ending allows: a
// comma-separated list of EDICT's part-of-speech codes (v5k, v1, adj-i, vs),
// a code ending in * standing for those that begin with it, "-v" for any
// class but a verb's; empty for any class.
struct DictionaryForms {
  int count = 0;
  unsigned char form[kMaxDictionaryForms][kKeyBufferSize] = {};
  char classes[kMaxDictionaryForms][kClassListSize] = {};
};

// True when an entry of the given word classes (the codes it carries, as
// EDICT writes them, any number) may be a dictionary form of the allowed
// classes (a list of DictionaryForms). An entry without a code of a word
// class passes: nothing says it is not one.
bool classes_allow(const char* allowed, const std::vector<std::string>& entry_codes);

// True when the key holds only kana, kanji and the marks that belong to
// words (ー, 々, the iteration marks), at least one of them.
bool is_japanese_word(const unsigned char* key);

// Appends the forms that the ending table gives for the word.
void ending_rule_forms(const unsigned char* key, DictionaryForms* forms);

// Appends the forms that MeCab's analysis gives (none when it is not built
// in or turned off): the base form of the first verb or adjective with the
// words before it, those words alone, or the word before its first particle
// or auxiliary (静かな → 静か).
void analysed_forms(const unsigned char* key, DictionaryForms* forms);

// The analysed forms, then the ending table's.
void dictionary_forms(const unsigned char* key, DictionaryForms* forms);

}  // namespace dic

#endif  // DIC_SEARCH_INFLECTION_H_
