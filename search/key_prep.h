// Search key preparation: splitting a widened line into keywords, the number
// prefix that selects a multi-index range for one keyword, the markers and
// wildcards, the class of a key and the index chosen for it from the slot
// map, the folding of a key under the index's key-style bytes, and the
// English stem candidates tried when an exact alphabet search finds nothing,
// and the forms of Latin letters in books' keys.
//
// Keys are JIS strings (book/char_codes.h): two bytes a code, high byte
// first, ended by two zero bytes, at most 160 bytes before the terminator.
#ifndef DIC_SEARCH_KEY_PREP_H_
#define DIC_SEARCH_KEY_PREP_H_

#include <cstdint>

#include "search/index_table.h"

namespace dic {

struct Searcher;

constexpr int kKeyBufferSize = 162;  // a JIS string of 160 bytes and its terminator

// JIS codes with a fixed role in keys.
constexpr uint16_t kJisSpace = 0x2121;      // separator
constexpr uint16_t kJisEquals = 0x2161;     // ＝ separator
constexpr uint16_t kJisPlus = 0x215C;       // ＋ marker: the word index
constexpr uint16_t kJisAt = 0x2177;         // ＠ marker: the heading-condition index
constexpr uint16_t kJisAsterisk = 0x2176;   // ＊ wildcard
constexpr uint16_t kJisWaveDash = 0x2141;   // ～ wildcard
constexpr uint16_t kJisColon = 0x2127;      // ： ends a number prefix
constexpr uint16_t kJisLongVowel = 0x213C;  // ー

// How compare_key treats a key that ends before an index key.
enum class MatchMode : uint8_t { exact, prefix };

// The key class of choose_index.
enum class KeyClass : uint8_t { none, kana, alphabet, kanji, number, mixed };

// The state of key preparation: the match mode, the two keys of the keyword
// being searched, and the stem state of english_suffix / next_stem.
struct KeyPrepState {
  MatchMode match_mode = MatchMode::exact;
  // The keyword as typed and widened, without its number prefix and the
  // marker and wildcard that choose_index removes; reversed for suffix
  // indexes. Grouped members are compared with it.
  unsigned char unfolded_key[kKeyBufferSize] = {};
  // The unfolded key after fold_key; index keys are compared with it.
  unsigned char folded_key[kKeyBufferSize] = {};
  // Stem state: the keyword as lower-case single bytes, where the matched
  // suffix starts, and the rule's replacements not yet tried.
  char stem_word[kKeyBufferSize] = {};
  int stem_suffix_at = 0;
  const char* const* stem_replacements = nullptr;  // null-ended list
  // The JIS string of the last candidate next_stem returned.
  unsigned char stem_candidate[kKeyBufferSize] = {};
};

// Copies the next keyword of a JIS string into destination (162 bytes),
// skipping separators before and after it; a leading ＋ or ＠ starts the
// keyword, any later one ends it. Returns the position of the rest, which is
// empty when its first code is 0.
const unsigned char* next_keyword(unsigned char* destination, const unsigned char* source);

// The whole preparation of one keyword: its number prefix (a multi-index
// range for this keyword alone, restored before returning), the index choice
// and the folding. Sets the unfolded key, the folded key and the match mode
// and returns the chosen entry, or nullptr when the prefix names no group or
// no slot fits the key.
const IndexEntry* prepare_key(Searcher& searcher, const unsigned char* keyword);

// Classifies the key (a JIS string of at most 160 bytes, changed in place:
// the marker and wildcards removed, reversed for a suffix index), chooses the
// index from the slot map and sets the match mode. nullptr when no slot fits.
const IndexEntry* choose_index(Searcher& searcher, unsigned char* key);

// The class of one code, as choose_index counts it (none for the separators
// and marks that do not count).
KeyClass key_class_of(uint16_t code);

// Writes the key folded under the entry's key-style bytes into destination
// (162 bytes); with fold_letters false, Latin letters stay as they are
// whatever the style says (the keys of letter_forms).
void fold_key(unsigned char* destination, const unsigned char* key, const IndexEntry* entry,
              bool fold_letters = true);

// The forms in which a book's index may hold the key's full-width Latin
// letters, beside the one that fold_key gives. FreePWING widens ASCII letters
// to upper-case full-width ones, but of full-width letters it keeps the
// lower-case ones as they are and writes the upper-case ones 20h lower
// (Ａ 2341h as 2321h, Ｐ as ０ 2330h), whatever the key-style bytes say.
// The forms, in the order they are tried: each letter so written as typed;
// and where the entry's style bytes fold letter case, every letter lowered
// by 20h, every letter in lower case, and with at most four letters every
// mix of the two. None when the key has no letter.
constexpr int kMaxLetterForms = 20;
struct LetterForms {
  int count = 0;
  int uniform = 0;  // the forms before the mixes
  unsigned char form[kMaxLetterForms][kKeyBufferSize] = {};
};
void letter_forms(const unsigned char* key, const IndexEntry* entry, LetterForms* forms);

// Bytes of the keyword's number prefix (its digits and the colon), 0 when it
// has none.
int number_prefix_length(const unsigned char* keyword);

// Finds the English inflection suffix of the keyword and sets the stem
// state; false when no rule fits, leaving nothing to try.
bool english_suffix(Searcher& searcher, const unsigned char* keyword);

// The next stem candidate of the stem state as a JIS string (valid until the
// next call), or nullptr when none is left.
const unsigned char* next_stem(Searcher& searcher);

}  // namespace dic

#endif  // DIC_SEARCH_KEY_PREP_H_
