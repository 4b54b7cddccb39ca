// Dictionary forms: MeCab's analysis and the ending table.
#include "search/inflection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "book/char_codes.h"
#include "platform/charset.h"
#include "platform/morphology.h"

namespace dic {

namespace {

using Word = std::vector<uint16_t>;  // JIS codes

Word to_word(const unsigned char* key) {
  Word w;
  for (int i = 0; i < kJisStringMax && jis_at(key, i) != 0; i += 2) w.push_back(jis_at(key, i));
  return w;
}

// A UTF-8 literal as JIS codes.
Word literal(const char* utf8) {
  unsigned char jis[kKeyBufferSize];
  line_to_jis(jis, platform::utf8_to_sjis(utf8).c_str());
  return to_word(jis);
}

bool ends_with(const Word& w, size_t end, const Word& tail) {
  return tail.size() <= end &&
         std::equal(tail.begin(), tail.end(), w.begin() + (end - tail.size()));
}

void add_form(DictionaryForms* forms, const Word& w, const unsigned char* key) {
  if (w.empty() || w.size() * 2 > kJisStringMax || forms->count >= kMaxDictionaryForms) return;
  if (w == to_word(key)) return;
  unsigned char jis[kKeyBufferSize] = {};
  for (size_t i = 0; i < w.size(); ++i) {
    jis[2 * i] = static_cast<unsigned char>(w[i] >> 8);
    jis[2 * i + 1] = static_cast<unsigned char>(w[i]);
  }
  for (int i = 0; i < forms->count; ++i)
    if (std::memcmp(forms->form[i], jis, kKeyBufferSize) == 0) return;
  std::memcpy(forms->form[forms->count++], jis, kKeyBufferSize);
}

// What must stand before an ending: anything (a stem of at least one code),
// the whole word being the ending, or a godan verb's stem kana of the a-, i-,
// e- or o-column, which becomes the u-column kana of its row.
enum class Stem : uint8_t { any, whole, godan_a, godan_i, godan_e, godan_o };

// One row of the table: the stem, the kana that go with the endings (removed
// with them), the endings, and what replaces them.
struct EndingRule {
  Stem stem;
  const char* before;
  const char* const* endings;  // null-ended
  const char* replacement;
};

// After the continuative (i-) stem.
constexpr const char* kPolite[] = {"ます",     "ました", "ません",       "ませんでした",
                                   "ましょう", "たい",   "たくない",     "たかった",
                                   "ながら",   "なさい", "たくなかった", nullptr};
// After the negative (a-) stem.
constexpr const char* kNegative[] = {"ない", "なかった", "なくて", "なければ", "ず", nullptr};
// The past, the te-form and what is built on them.
constexpr const char* kPast[] = {"た", "て", "たら", "たり", "ても", nullptr};
constexpr const char* kPastVoiced[] = {"だ", "で", "だら", "だり", "でも", nullptr};
constexpr const char* kConditional[] = {"ば", nullptr};
constexpr const char* kVolitional[] = {"う", nullptr};
constexpr const char* kIchidanVolitional[] = {"よう", nullptr};
constexpr const char* kPotential[] = {"る", nullptr};
// The i-adjective's endings after its stem.
constexpr const char* kAdjective[] = {"かった", "くない",   "くなかった", "くて",         "く",
                                      "ければ", "かったら", "そう",       "くありません", nullptr};
// The copula after a na-adjective or noun (and です after an i-adjective).
constexpr const char* kCopula[] = {"な",   "に",       "だ",       "です",   "でした", "だった",
                                   "では", "じゃない", "ではない", "でない", "なら",   nullptr};
// The progressive after a te-form: 食べています is tried as 食べて.
constexpr const char* kProgressive[] = {"いる",   "います",   "いました",   "いた",
                                        "いない", "いません", "いなかった", "る",
                                        "ます",   "た",       "ました",     nullptr};

constexpr EndingRule kEndingRules[] = {
    // する and 来る written in kana.
    {Stem::whole, "し", kPolite, "する"},
    {Stem::whole, "し", kNegative, "する"},
    {Stem::whole, "し", kPast, "する"},
    {Stem::whole, "き", kPolite, "くる"},
    {Stem::whole, "こ", kNegative, "くる"},
    {Stem::whole, "き", kPast, "くる"},
    {Stem::whole, "すれ", kConditional, "する"},
    {Stem::whole, "くれ", kConditional, "くる"},
    // 行く's past is 行った.
    {Stem::whole, "行っ", kPast, "行く"},
    // Godan, then ichidan verbs (来る written 来 goes as ichidan).
    {Stem::godan_i, "", kPolite, ""},
    {Stem::any, "", kPolite, "る"},
    {Stem::godan_a, "", kNegative, ""},
    {Stem::any, "", kNegative, "る"},
    {Stem::any, "っ", kPast, "う"},
    {Stem::any, "っ", kPast, "つ"},
    {Stem::any, "っ", kPast, "る"},
    {Stem::any, "っ", kPast, "く"},
    {Stem::any, "ん", kPastVoiced, "む"},
    {Stem::any, "ん", kPastVoiced, "ぶ"},
    {Stem::any, "ん", kPastVoiced, "ぬ"},
    {Stem::any, "い", kPast, "く"},
    {Stem::any, "い", kPastVoiced, "ぐ"},
    {Stem::any, "し", kPast, "す"},
    {Stem::any, "し", kPast, "する"},
    {Stem::any, "", kPast, "る"},
    {Stem::godan_e, "", kConditional, ""},
    {Stem::godan_o, "", kVolitional, ""},
    {Stem::any, "", kIchidanVolitional, "る"},
    {Stem::godan_e, "", kPotential, ""},
    // Adjectives, and nouns of する verbs (勉強した → 勉強).
    {Stem::any, "", kAdjective, "い"},
    {Stem::any, "", kCopula, ""},
    {Stem::any, "し", kPast, ""},
    {Stem::any, "し", kPolite, ""},
};

// The kana rows of godan verbs, by column: a, i, u, e, o.
constexpr const char* kGodanRows[] = {"わいうえお", "かきくけこ", "がぎぐげご",
                                      "さしすせそ", "たちつてと", "なにぬねの",
                                      "ばびぶべぼ", "まみむめも", "らりるれろ"};

struct CompiledRule {
  Stem stem;
  Word before;
  std::vector<Word> endings;
  Word replacement;
};

// Compiled once, at the first use in any thread (table); read only after.
struct EndingTable {
  std::vector<CompiledRule> rules;
  std::vector<Word> rows;  // five codes each
  Word te, de;
  std::vector<Word> progressive;
};
EndingTable ending_table;

void compile_ending_table() {
  EndingTable& t = ending_table;
  for (const EndingRule& r : kEndingRules) {
    CompiledRule c{r.stem, literal(r.before), {}, literal(r.replacement)};
    for (const char* const* e = r.endings; *e; ++e) c.endings.push_back(literal(*e));
    t.rules.push_back(std::move(c));
  }
  for (const char* row : kGodanRows) t.rows.push_back(literal(row));
  t.te = literal("て");
  t.de = literal("で");
  for (const char* const* e = kProgressive; *e; ++e) t.progressive.push_back(literal(*e));
}

const EndingTable& table() {
  static const bool compiled = (compile_ending_table(), true);
  (void)compiled;
  return ending_table;
}

int column_of(Stem s) {
  switch (s) {
    case Stem::godan_a:
      return 0;
    case Stem::godan_i:
      return 1;
    case Stem::godan_e:
      return 3;
    case Stem::godan_o:
      return 4;
    default:
      return -1;
  }
}

// The table's forms of one word.
void rule_forms(const Word& w, const unsigned char* key, DictionaryForms* forms) {
  const EndingTable& t = table();
  for (const CompiledRule& r : t.rules) {
    for (const Word& ending : r.endings) {
      if (!ends_with(w, w.size(), ending)) continue;
      size_t stem_end = w.size() - ending.size();
      if (!ends_with(w, stem_end, r.before)) continue;
      stem_end -= r.before.size();
      const int column = column_of(r.stem);
      Word form(w.begin(), w.begin() + stem_end);
      if (r.stem == Stem::whole) {
        if (stem_end != 0) continue;
      } else if (column >= 0) {
        // The stem kana and at least one code before it.
        if (stem_end < 2) continue;
        const uint16_t kana = form.back();
        bool changed = false;
        for (const Word& row : t.rows) {
          if (row[column] == kana) {
            form.back() = row[2];
            changed = true;
            break;
          }
        }
        if (!changed) continue;
      } else if (stem_end == 0) {
        continue;
      }
      form.insert(form.end(), r.replacement.begin(), r.replacement.end());
      add_form(forms, form, key);
    }
  }
}

// The analysed forms of a word from its morphemes: the head (its first verb
// or adjective, else the first morpheme) must be followed only by particles,
// auxiliaries and dependent words (the いる of 食べている), so that a word
// with more after its inflection gets no form.
void forms_of_morphemes(const std::vector<platform::Morpheme>& morphemes, const unsigned char* key,
                        DictionaryForms* forms) {
  static const std::string verb = platform::utf8_to_sjis("動詞");
  static const std::string adjective = platform::utf8_to_sjis("形容詞");
  static const std::string auxiliary = platform::utf8_to_sjis("助動詞");
  static const std::string particle = platform::utf8_to_sjis("助詞");
  static const std::string dependent = platform::utf8_to_sjis("非自立");
  static const std::string suffix = platform::utf8_to_sjis("接尾");
  auto inflection = [&](const platform::Morpheme& m) {
    return m.part_of_speech == auxiliary || m.part_of_speech == particle ||
           m.subclass == dependent || m.subclass == suffix;
  };
  auto add = [&](const std::string& sjis) {
    unsigned char jis[kKeyBufferSize];
    line_to_jis(jis, sjis.c_str());
    add_form(forms, to_word(jis), key);
  };
  const size_t n = morphemes.size();
  size_t head = 0;
  while (head < n && morphemes[head].part_of_speech != verb &&
         morphemes[head].part_of_speech != adjective)
    ++head;
  const bool inflected = head < n;
  if (!inflected) {
    // No verb or adjective: a noun or na-adjective stem and its copula or
    // particles (静かな), the stem being the morphemes before them.
    head = 0;
    while (head < n && !inflection(morphemes[head])) ++head;
    if (head == 0 || head == n) return;
  }
  for (size_t k = head + (inflected ? 1 : 0); k < n; ++k)
    if (!inflection(morphemes[k])) return;
  std::string before;
  for (size_t k = 0; k < head; ++k) before += morphemes[k].surface;
  if (inflected) add(before + morphemes[head].base_form);
  if (!before.empty()) add(before);
}

}  // namespace

bool is_japanese_word(const unsigned char* key) {
  bool any = false;
  for (int i = 0; i < kJisStringMax; i += 2) {
    const uint16_t c = jis_at(key, i);
    if (c == 0) break;
    const KeyClass k = key_class_of(c);
    // 々 〆 ヽ ヾ ゝ ゞ belong to words as kana and kanji do.
    const bool mark = c == 0x2139 || c == 0x213A || (c >= 0x2133 && c <= 0x2136);
    if (k != KeyClass::kana && k != KeyClass::kanji && !mark) return false;
    any = true;
  }
  return any;
}

void ending_rule_forms(const unsigned char* key, DictionaryForms* forms) {
  const EndingTable& t = table();
  const Word w = to_word(key);
  // A progressive form is tried as its te-form first.
  for (const Word& tail : t.progressive) {
    if (!ends_with(w, w.size(), tail)) continue;
    const size_t te_end = w.size() - tail.size();
    if (ends_with(w, te_end, t.te) || ends_with(w, te_end, t.de)) {
      const Word te_form(w.begin(), w.begin() + te_end);
      if (te_form.size() >= 2) rule_forms(te_form, key, forms);
    }
  }
  rule_forms(w, key, forms);
}

void analysed_forms(const unsigned char* key, DictionaryForms* forms) {
  char sjis[kKeyBufferSize];
  jis_to_sjis_string(sjis, key, kJisStringMax);
  std::vector<platform::Morpheme> morphemes;
  if (!platform::analyse_morphemes(sjis, &morphemes)) return;
  forms_of_morphemes(morphemes, key, forms);
}

void dictionary_forms(const unsigned char* key, DictionaryForms* forms) {
  analysed_forms(key, forms);
  ending_rule_forms(key, forms);
}

}  // namespace dic
