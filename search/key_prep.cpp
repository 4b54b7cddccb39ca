// Search key preparation: keywords, number prefixes, the index choice, the
// folding of keys and the English stem candidates.
#include "search/key_prep.h"

#include <cstring>
#include <utility>

#include "book/char_codes.h"
#include "search/searcher.h"

namespace dic {

namespace {

bool is_separator(uint16_t c) { return c == kJisSpace || c == kJisEquals; }
bool is_marker(uint16_t c) { return c == kJisPlus || c == kJisAt; }
bool is_wildcard(uint16_t c) { return c == kJisAsterisk || c == kJisWaveDash; }
bool is_digit(uint16_t c) { return c >= 0x2330 && c <= 0x2339; }
// ’ － ・
bool is_mark(uint16_t c) { return c == 0x2147 || c == 0x215D || c == 0x2126; }
// The hiragana row of JIS X 0208 ends at 0x2473. The three cells after it are let in because
// fold_key moves katakana to row 0x24 with the cell unchanged, so that ヴ (0x2574) becomes 0x2474
// and still counts as kana.
bool is_kana(uint16_t c) { return (c >= 0x2421 && c <= 0x2476) || (c >= 0x2521 && c <= 0x2576); }

void put_code(unsigned char* s, int at, uint16_t c) {
  s[at] = static_cast<unsigned char>(c >> 8);
  s[at + 1] = static_cast<unsigned char>(c);
}

// Byte length of a JIS string, at most kJisStringMax.
int jis_length(const unsigned char* s) {
  int n = 0;
  while (n < kJisStringMax && jis_at(s, n) != 0) n += 2;
  return n;
}

// Removes the code at byte i; the rest and the terminator move up.
void remove_code(unsigned char* key, int i) {
  const int end = jis_length(key);
  // The count takes in the two terminator bytes: with end = 6 and i = 2, bytes 4 to 7 move to 2 to
  // 5.
  std::memmove(key + i, key + i + 2, end - i);
  key[end] = key[end + 1] = 0;
}

// Swaps whole two-byte codes, so each keeps its byte order. An empty key gives j = -2 and is left
// alone.
void reverse_key(unsigned char* key) {
  for (int i = 0, j = jis_length(key) - 2; i < j; i += 2, j -= 2) {
    std::swap(key[i], key[j]);
    std::swap(key[i + 1], key[j + 1]);
  }
}

// Key-style fields: 0 asks for the conversion.
int field(const IndexEntry* e, int byte, int shift) { return (e->style[byte] >> shift) & 3; }

// Voiced and semi-voiced cells become their plain cells.
bool is_voiced_cell(uint8_t cell) {
  // Each of these cells lies one above its plain cell (が 0x2C, か 0x2B), which is why fold_key can
  // subtract 1. The step in the run after 0x42 comes from small っ at 0x43.
  static constexpr uint8_t kVoiced[] = {0x2C, 0x2E, 0x30, 0x32, 0x34, 0x36, 0x38, 0x3A, 0x3C, 0x3E,
                                        0x40, 0x42, 0x45, 0x47, 0x49, 0x50, 0x53, 0x56, 0x59, 0x5C};
  for (uint8_t v : kVoiced)
    if (v == cell) return true;
  return false;
}
bool is_semi_voiced_cell(uint8_t cell) {
  // These lie two above their plain cells: ぱ 0x51, は 0x4F.
  return cell == 0x51 || cell == 0x54 || cell == 0x57 || cell == 0x5A || cell == 0x5D;
}

// The vowel cell of a kana cell before ー, or 0 when it has none.
uint8_t vowel_cell(uint8_t cell) {
  struct Row {
    uint8_t vowel;
    uint8_t cells[10];
  };
  // Only plain, full-size cells are listed, so a kana that the style leaves voiced or small gives
  // 0 and the ー after it stays. Shorter rows are filled up with zeros, which the search must skip.
  // ん stands for itself.
  static constexpr Row kRows[] = {
      {0x22, {0x22, 0x2B, 0x35, 0x3F, 0x4A, 0x4F, 0x5E, 0x64, 0x69, 0x6F}},
      {0x24, {0x24, 0x2D, 0x37, 0x41, 0x4B, 0x52, 0x5F, 0x6A, 0x70}},
      {0x26, {0x26, 0x2F, 0x39, 0x44, 0x4C, 0x55, 0x60, 0x66, 0x6B}},
      {0x28, {0x28, 0x31, 0x3B, 0x46, 0x4D, 0x58, 0x61, 0x6C, 0x71}},
      {0x2A, {0x2A, 0x33, 0x3D, 0x48, 0x4E, 0x5B, 0x62, 0x68, 0x6D, 0x72}},
      {0x73, {0x73}},
  };
  for (const Row& row : kRows)
    for (uint8_t c : row.cells)
      if (c != 0 && c == cell) return row.vowel;
  return 0;
}

// English suffix rules, in the order they are tried; each with its
// replacements in order ("" removes the suffix).
struct SuffixRule {
  const char* suffix;
  // Ends with nullptr, where next_stem stops.
  const char* const* replacements;
};
constexpr const char* kIe[] = {"ie", "i", "y", nullptr};
constexpr const char* kEEmpty[] = {"e", "", nullptr};
constexpr const char* kEmpty[] = {"", nullptr};
constexpr const char* kEmptyE[] = {"", "e", nullptr};
constexpr const char* kEmptyLe[] = {"", "le", nullptr};
// english_suffix takes the first rule that fits and no other, so a longer ending must stand before
// the shorter one it contains: "flies" has to meet "ies" (flie, fli, fly) before "es" or "s".
constexpr SuffixRule kSuffixRules[] = {
    {"ies", kIe},    {"es", kEEmpty}, {"s", kEmpty},    {"ied", kIe},
    {"ed", kEEmpty}, {"iest", kIe},   {"st", kEmpty},   {"ier", kIe},
    {"er", kEEmpty}, {"r", kEmpty},   {"ing", kEmptyE}, {"ly", kEmptyLe},
};

// The entry of the slot of a type code.
const IndexEntry* slot(Searcher& searcher, uint8_t code) { return slot_entry(searcher, code); }

// The indexes whose keys are written backwards, and those of prefix search.
bool is_suffix_type(uint8_t type) {
  return type == kTypeKanaSuffix || type == kTypeNotationSuffix || type == kTypeAlphabetSuffix;
}
bool is_prefix_type(uint8_t type) {
  return type == kTypeKanaPrefix || type == kTypeNotationPrefix || type == kTypeAlphabetPrefix;
}

enum class Wildcard : uint8_t { none, trailing, leading };

// The entry that the slot choice table gives, trying the wildcard's slot for
// the kind, then the exact one, then the prefix one.
const IndexEntry* by_wildcard(Searcher& searcher, Wildcard w, uint8_t prefix, uint8_t suffix,
                              uint8_t exact) {
  const IndexEntry* e = nullptr;
  if (w == Wildcard::trailing) e = slot(searcher, prefix);
  if (w == Wildcard::leading) e = slot(searcher, suffix);
  if (!e) e = slot(searcher, exact);
  if (!e) e = slot(searcher, prefix);
  return e;
}

}  // namespace

const unsigned char* next_keyword(unsigned char* destination, const unsigned char* source) {
  // The destination needs room for kJisStringMax bytes and a two-byte terminator. A marker is kept
  // as the first code for choose_index to read, and also ends the keyword before it: "a+b" gives
  // "a", then "+b". The returned pointer is at the next keyword or at the terminator, and a source
  // of separators alone gives an empty keyword.
  const unsigned char* p = source;
  while (is_separator(jis_at(p, 0))) p += 2;
  int n = 0;
  if (is_marker(jis_at(p, 0))) {
    put_code(destination, 0, jis_at(p, 0));
    n = 2;
    p += 2;
  }
  for (uint16_t c; (c = jis_at(p, 0)) != 0 && !is_separator(c) && !is_marker(c); p += 2) {
    // A keyword longer than a key buffer is cut; the rest of it is passed over.
    if (n < kJisStringMax) {
      put_code(destination, n, c);
      n += 2;
    }
  }
  destination[n] = destination[n + 1] = 0;
  while (is_separator(jis_at(p, 0))) p += 2;
  return p;
}

KeyClass key_class_of(uint16_t c) {
  if (c == kJisSpace || is_mark(c)) return KeyClass::none;
  if ((c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A) ||  // Latin
      (c >= 0x2621 && c <= 0x2638) || (c >= 0x2641 && c <= 0x2658) ||  // Greek
      (c >= 0x2721 && c <= 0x2741) || (c >= 0x2751 && c <= 0x2771))    // Cyrillic
    return KeyClass::alphabet;
  // ー and the codes 0x212B and 0x212C lie outside the kana rows; without them here ラーメン would be a
  // mixed key.
  if (is_kana(c) || c == kJisLongVowel || c == 0x212B || c == 0x212C) return KeyClass::kana;
  if (is_digit(c)) return KeyClass::number;
  if (c >= 0x3021 && c <= 0x7FFF) return KeyClass::kanji;
  // Signs such as 々 (0x2139) come here, so 佐々木 is a mixed key.
  return KeyClass::mixed;
}

const IndexEntry* choose_index(Searcher& searcher, unsigned char* key) {
  KeyClass cls = KeyClass::none;
  Wildcard wildcard = Wildcard::none;
  searcher.key_prep.match_mode = MatchMode::exact;
  for (int i = 0; cls != KeyClass::mixed && i < kJisStringMax;) {
    const uint16_t c = jis_at(key, i);
    if (c == 0) break;
    if (c == kJisSpace || is_mark(c)) {
      i += 2;
      continue;
    }
    if (is_marker(c) && cls == KeyClass::none) {
      remove_code(key, i);
      if (const IndexEntry* e = slot(searcher, c == kJisAt ? kTypeCross : kTypeWord)) return e;
      continue;
    }
    KeyClass cc;
    if (is_wildcard(c)) {
      if (cls == KeyClass::none && wildcard == Wildcard::none) {
        remove_code(key, i);
        wildcard = Wildcard::leading;
        searcher.key_prep.match_mode = MatchMode::prefix;
        continue;
      }
      if (i + 2 >= kJisStringMax || jis_at(key, i + 2) == 0) {
        key[i] = key[i + 1] = 0;
        wildcard = Wildcard::trailing;
        searcher.key_prep.match_mode = MatchMode::prefix;
        break;
      }
      cc = KeyClass::mixed;
    } else {
      cc = key_class_of(c);
    }
    if (cls == KeyClass::none)
      cls = cc;
    else if (cls == KeyClass::number)
      cls = (cc == KeyClass::number || cc == KeyClass::alphabet) ? cls : KeyClass::mixed;
    else if (cc != cls)
      cls = KeyClass::mixed;
    i += 2;
  }
  // The class loop stops at the first code that makes the key mixed, so a
  // trailing wildcard after mixed text (食べ＊) is cut here: such a key is a
  // prefix search like any other.
  if (wildcard == Wildcard::none) {
    const int end = jis_length(key);
    if (end >= 2 && is_wildcard(jis_at(key, end - 2))) {
      key[end - 2] = key[end - 1] = 0;
      wildcard = Wildcard::trailing;
      searcher.key_prep.match_mode = MatchMode::prefix;
    }
  }

  const IndexEntry* e = nullptr;
  switch (cls) {
    case KeyClass::kana:
      e = by_wildcard(searcher, wildcard, kTypeKanaPrefix, kTypeKanaSuffix, kTypeKanaExact);
      break;
    case KeyClass::alphabet:
      e = by_wildcard(searcher, wildcard, kTypeAlphabetPrefix, kTypeAlphabetSuffix,
                      kTypeAlphabetExact);
      break;
    case KeyClass::kanji:
      // A kanji key with a wildcard is a prefix or suffix search: the
      // notation index of that kind, where the book has one, rather than the
      // kanji index, which finds whole keys only.
      if (wildcard == Wildcard::trailing) e = slot(searcher, kTypeNotationPrefix);
      if (wildcard == Wildcard::leading) e = slot(searcher, kTypeNotationSuffix);
      if (!e) e = slot(searcher, kTypeKanji);
      break;
    case KeyClass::number:
      e = slot(searcher, kTypeNumber);
      break;
    case KeyClass::none:
    case KeyClass::mixed:
      break;
  }
  if (!e)
    e = by_wildcard(searcher, wildcard, kTypeNotationPrefix, kTypeNotationSuffix,
                    kTypeNotationExact);
  if (!e) return nullptr;

  if (is_suffix_type(e->type)) reverse_key(key);
  if (searcher.key_prep.match_mode == MatchMode::prefix) {
    // Only the prefix and suffix indexes are searched by a part of a key.
    if (!is_prefix_type(e->type) && !is_suffix_type(e->type))
      searcher.key_prep.match_mode = MatchMode::exact;
  }
  return e;
}

void fold_key(unsigned char* destination, const unsigned char* key, const IndexEntry* entry,
              bool fold_letters) {
  // A style field of 0 turns its conversion on. The entry must not be null.
  const bool katakana = field(entry, 0, 6) == 0;
  const bool letter_case = fold_letters && field(entry, 0, 4) == 0;
  const bool marks = field(entry, 0, 2) == 0;
  const int long_vowel = field(entry, 0, 0);
  const bool small_tsu = field(entry, 1, 6) == 0;
  const bool small_ya = field(entry, 1, 4) == 0;
  const bool small_vowel = field(entry, 1, 2) == 0;
  const bool voiced = field(entry, 1, 0) == 0;
  const bool semi_voiced = field(entry, 2, 6) == 0;

  int out = 0;
  uint16_t previous = 0;
  for (int i = 0; i < kJisStringMax && out < kJisStringMax; i += 2) {
    uint16_t c = jis_at(key, i);
    if (c == 0) break;
    if (letter_case && c >= 0x2361 && c <= 0x237A) c = static_cast<uint16_t>(c - 0x20);
    if (katakana && c >= 0x2521 && c <= 0x2576) c = static_cast<uint16_t>(0x2400 | (c & 0xFF));
    // previous is left as it was, so a ー after a dropped mark still lengthens the kana before the
    // mark.
    if (marks && is_mark(c)) continue;
    if (is_kana(c)) {
      // The order matters: katakana have already moved to row 0x24, and small kana grow before the
      // voicing tests, which read the cell from c again because it may have changed.
      const uint8_t cell = c & 0xFF;
      if (small_tsu && cell == 0x43) ++c;
      if (small_ya && (cell == 0x63 || cell == 0x65 || cell == 0x67)) ++c;
      if (small_vowel &&
          (cell == 0x21 || cell == 0x23 || cell == 0x25 || cell == 0x27 || cell == 0x29))
        ++c;
      if (voiced && is_voiced_cell(c & 0xFF)) --c;
      if (semi_voiced && is_semi_voiced_cell(c & 0xFF)) c = static_cast<uint16_t>(c - 2);
    }
    if (c == kJisLongVowel) {
      // 2 drops the ー, 0 writes the vowel, other values keep it. The vowel takes the row of the
      // previous output code: カー folds to かあ, or to カア where katakana are kept. Since the vowel
      // then becomes previous, a second ー repeats it.
      if (long_vowel == 2) continue;
      if (long_vowel == 0 && is_kana(previous)) {
        if (const uint8_t v = vowel_cell(previous & 0xFF))
          c = static_cast<uint16_t>((previous & 0xFF00) | v);
      }
    }
    put_code(destination, out, c);
    out += 2;
    previous = c;
  }
  destination[out] = destination[out + 1] = 0;
}

// The key must be a full buffer of kKeyBufferSize bytes, as add copies and compares that many. A
// key without letters gives no forms.
void letter_forms(const unsigned char* key, const IndexEntry* entry, LetterForms* forms) {
  forms->count = forms->uniform = 0;
  int letters[kJisStringMax / 2];  // byte positions of the letters
  int n = 0;
  const int length = jis_length(key);
  for (int i = 0; i < length; i += 2) {
    const uint16_t c = jis_at(key, i);
    if ((c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A)) letters[n++] = i;
  }
  if (n == 0) return;
  // Builds the form in the next free place and counts it only if no earlier form is equal, so a
  // repeat is simply overwritten by the next one.
  auto add = [&](auto letter_code) {
    if (forms->count >= kMaxLetterForms) return;
    unsigned char* f = forms->form[forms->count];
    std::memcpy(f, key, kKeyBufferSize);
    for (int j = 0; j < n; ++j) {
      const uint16_t c = jis_at(key, letters[j]);
      put_code(f, letters[j], letter_code(j, static_cast<uint16_t>(c & 0x1F)));
    }
    for (int k = 0; k < forms->count; ++k)
      if (std::memcmp(forms->form[k], f, kKeyBufferSize) == 0) return;
    ++forms->count;
  };
  // Letter x (1 for A) as FreePWING writes an upper-case one, and in lower
  // case.
  auto lowered = [](int x) { return static_cast<uint16_t>(0x2320 + x); };
  auto lower = [](int x) { return static_cast<uint16_t>(0x2360 + x); };
  // The first form keeps the case as typed: A (0x2341) has x = 1 and becomes 0x2321, a stays
  // 0x2361.
  add([&](int j, uint16_t x) { return jis_at(key, letters[j]) < 0x2361 ? lowered(x) : lower(x); });
  // The case of the letters counts where the style bytes keep it.
  forms->uniform = forms->count;
  if (field(entry, 0, 4) != 0) return;
  add([&](int, uint16_t x) { return lowered(x); });
  add([&](int, uint16_t x) { return lower(x); });
  forms->uniform = forms->count;
  // Bit j of mix sets the case of letter j, so four letters give 16 mixes at most. The mixes that
  // repeat a uniform form are dropped by add.
  if (n <= 4)
    for (int mix = 0; mix < (1 << n); ++mix)
      add([&](int j, uint16_t x) { return (mix >> j & 1) ? lowered(x) : lower(x); });
}

const IndexEntry* prepare_key(Searcher& searcher, const unsigned char* keyword) {
  const int16_t first = searcher.index_table.range_first;
  const int16_t end = searcher.index_table.range_end;
  searcher.key_prep.match_mode = MatchMode::exact;
  searcher.key_prep.unfolded_key[0] = searcher.key_prep.unfolded_key[1] = 0;
  searcher.key_prep.folded_key[0] = searcher.key_prep.folded_key[1] = 0;

  // The number prefix. Group numbers are signed 16-bit, so a larger number
  // names no group (rather than wrapping round onto another one).
  long n = 0;
  int i = 0;
  while (i < kJisStringMax && is_digit(jis_at(keyword, i))) {
    if (n <= 32767) n = n * 10 + (jis_at(keyword, i) - 0x2330);
    i += 2;
  }
  const bool prefixed = i > 0 && i < kJisStringMax && jis_at(keyword, i) == kJisColon;
  const unsigned char* key = keyword;
  if (prefixed) {
    if (n > 32767 || select_multi_index(searcher, static_cast<int16_t>(n)) != 0) return nullptr;
    key = keyword + i + 2;
  }
  next_keyword(searcher.key_prep.unfolded_key, key);
  const IndexEntry* entry = choose_index(searcher, searcher.key_prep.unfolded_key);
  if (prefixed) select_index_range(searcher, first, end);
  if (!entry) return nullptr;
  fold_key(searcher.key_prep.folded_key, searcher.key_prep.unfolded_key, entry);
  return entry;
}

int number_prefix_length(const unsigned char* keyword) {
  // Counts bytes, colon included: 4 for 3：犬, 0 without a prefix. Unlike prepare_key it does not
  // look at whether the group exists.
  int i = 0;
  while (i < kJisStringMax && is_digit(jis_at(keyword, i))) i += 2;
  return (i > 0 && i < kJisStringMax && jis_at(keyword, i) == kJisColon) ? i + 2 : 0;
}

bool english_suffix(Searcher& searcher, const unsigned char* keyword) {
  char* word = searcher.key_prep.stem_word;
  int n = 0;
  for (int i = 0; i < kJisStringMax && keyword[i] != 0; i += 2) {
    const uint16_t c = jis_at(keyword, i);
    if (c >= 0x2341 && c <= 0x235A) {
      word[n++] = static_cast<char>((c & 0xFF) + 0x20);
    } else if (c >= 0x2361 && c <= 0x237A) {
      word[n++] = static_cast<char>(c & 0xFF);
    } else {
      if (n + 2 > kJisStringMax) break;
      word[n++] = static_cast<char>(keyword[i]);
      word[n++] = static_cast<char>(keyword[i + 1]);
    }
    if (n >= kJisStringMax) break;
  }
  word[n] = '\0';
  const int length = static_cast<int>(std::strlen(word));
  searcher.key_prep.stem_replacements = nullptr;
  for (const SuffixRule& rule : kSuffixRules) {
    const int s = static_cast<int>(std::strlen(rule.suffix));
    if (s < length && std::strcmp(word + length - s, rule.suffix) == 0) {
      searcher.key_prep.stem_suffix_at = length - s;
      searcher.key_prep.stem_replacements = rule.replacements;
      return true;
    }
  }
  return false;
}

const unsigned char* next_stem(Searcher& searcher) {
  if (!searcher.key_prep.stem_replacements || !*searcher.key_prep.stem_replacements) return nullptr;
  const char* replacement = *searcher.key_prep.stem_replacements++;
  // A replacement is never longer than the suffix it replaces, so the word
  // stays within its buffer.
  std::strcpy(searcher.key_prep.stem_word + searcher.key_prep.stem_suffix_at, replacement);
  return line_to_jis(searcher.key_prep.stem_candidate, searcher.key_prep.stem_word);
}

}  // namespace dic
