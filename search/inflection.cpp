// Dictionary forms: MeCab's analysis and the ending table.
#include "search/inflection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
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

// Adds the classes to a form's list of them, unless it holds them already
// or has no room (then the form keeps those it has).
void add_classes(char* list, const char* classes) {
  if (list[0] == 0 || std::strstr(list, classes)) return;  // empty: any class
  if (classes[0] == 0) {
    list[0] = 0;
    return;
  }
  const size_t used = std::strlen(list);
  if (used + 1 + std::strlen(classes) + 1 > kClassListSize) return;
  list[used] = ',';
  std::strcpy(list + used + 1, classes);
}

void add_form(DictionaryForms* forms, const Word& w, const unsigned char* key,
              const char* classes) {
  if (w.empty() || w.size() * 2 > kJisStringMax) return;
  if (w == to_word(key)) return;
  unsigned char jis[kKeyBufferSize] = {};
  for (size_t i = 0; i < w.size(); ++i) {
    jis[2 * i] = static_cast<unsigned char>(w[i] >> 8);
    jis[2 * i + 1] = static_cast<unsigned char>(w[i]);
  }
  // A form that two rules give takes the classes of both.
  for (int i = 0; i < forms->count; ++i) {
    if (std::memcmp(forms->form[i], jis, kKeyBufferSize) == 0) {
      add_classes(forms->classes[i], classes);
      return;
    }
  }
  if (forms->count >= kMaxDictionaryForms) return;
  std::memcpy(forms->form[forms->count], jis, kKeyBufferSize);
  const size_t n = std::min(std::strlen(classes), kClassListSize - 1);
  std::memcpy(forms->classes[forms->count], classes, n);
  forms->classes[forms->count][n] = 0;
  ++forms->count;
}

// What must stand before an ending: anything (a stem of at least one code),
// the whole word being the ending, or a godan verb's stem kana of the a-, i-,
// e- or o-column, which becomes the u-column kana of its row.
enum class Stem : uint8_t { any, whole, godan_a, godan_i, godan_e, godan_o };

// One row of the table: the stem, the kana that go with the endings (removed
// with them), the endings, what replaces them, and the word classes the
// dictionary form must have (see DictionaryForms; null for a godan stem,
// whose class its row gives).
struct EndingRule {
  Stem stem;
  const char* before;
  const char* const* endings;  // null-ended
  const char* replacement;
  const char* classes;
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
// The passive, causative and potential of a verb, as a verb of their own
// that the table's other rows take back first (食べられた → 食べられる).
constexpr const char* kIchidanVoice[] = {"られる", "させる", "させられる", nullptr};
constexpr const char* kGodanVoice[] = {"れる", "せる", "せられる", "される", nullptr};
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

// Word classes as EDICT writes them: godan verbs v5 and their row (v5k-s:
// 行く, v5r-i: ある, v5aru: なさる), ichidan v1, する vs-i and vs-s, nouns
// taking する vs, 来る vk, i-adjectives adj-i (adj-ix: いい).
constexpr const char kIchidan[] = "v1*,vk,vz";
constexpr const char kAdjectiveI[] = "adj-i*";

constexpr EndingRule kEndingRules[] = {
    // する and 来る written in kana.
    {Stem::whole, "し", kPolite, "する", "vs-*"},
    {Stem::whole, "し", kNegative, "する", "vs-*"},
    {Stem::whole, "し", kPast, "する", "vs-*"},
    {Stem::whole, "き", kPolite, "くる", "vk"},
    {Stem::whole, "こ", kNegative, "くる", "vk"},
    {Stem::whole, "き", kPast, "くる", "vk"},
    {Stem::whole, "すれ", kConditional, "する", "vs-*"},
    {Stem::whole, "くれ", kConditional, "くる", "vk"},
    // 行く's past is 行った.
    {Stem::whole, "行っ", kPast, "行く", "v5k-s"},
    // Godan, then ichidan verbs (来る written 来 goes as ichidan).
    {Stem::godan_i, "", kPolite, "", nullptr},
    {Stem::any, "", kPolite, "る", kIchidan},
    {Stem::godan_a, "", kNegative, "", nullptr},
    {Stem::any, "", kNegative, "る", kIchidan},
    // The past in っ: う, then く (行く alone), つ and る.
    {Stem::any, "っ", kPast, "う", "v5u*"},
    {Stem::any, "っ", kPast, "く", "v5k-s"},
    {Stem::any, "っ", kPast, "つ", "v5t"},
    {Stem::any, "っ", kPast, "る", "v5r*,v5aru"},
    {Stem::any, "ん", kPastVoiced, "む", "v5m"},
    {Stem::any, "ん", kPastVoiced, "ぶ", "v5b"},
    {Stem::any, "ん", kPastVoiced, "ぬ", "v5n"},
    {Stem::any, "い", kPast, "く", "v5k"},
    {Stem::any, "い", kPastVoiced, "ぐ", "v5g"},
    {Stem::any, "し", kPast, "す", "v5s"},
    {Stem::any, "し", kPast, "する", "vs-*"},
    {Stem::any, "", kPast, "る", kIchidan},
    {Stem::godan_e, "", kConditional, "", nullptr},
    {Stem::godan_o, "", kVolitional, "", nullptr},
    {Stem::any, "", kIchidanVolitional, "る", kIchidan},
    {Stem::godan_e, "", kPotential, "", nullptr},
    // The passive, causative and potential of ichidan verbs, then of godan
    // ones (食べられる, 食べさせる, 書かれる, 書かせる).
    {Stem::any, "", kIchidanVoice, "る", kIchidan},
    {Stem::godan_a, "", kGodanVoice, "", nullptr},
    // Adjectives, and nouns of する verbs (勉強した → 勉強).
    {Stem::any, "", kAdjective, "い", kAdjectiveI},
    {Stem::any, "", kCopula, "", "-v"},
    {Stem::any, "し", kPast, "", "vs*"},
    {Stem::any, "し", kPolite, "", "vs*"},
};

// The kana rows of godan verbs, by column: a, i, u, e, o; and the classes of
// the verbs of each row.
struct GodanRow {
  const char* kana;
  const char* classes;
};
constexpr GodanRow kGodanRows[] = {
    {"わいうえお", "v5u*"}, {"かきくけこ", "v5k*"}, {"がぎぐげご", "v5g"},
    {"さしすせそ", "v5s"},  {"たちつてと", "v5t"},  {"なにぬねの", "v5n"},
    {"ばびぶべぼ", "v5b"},  {"まみむめも", "v5m"},  {"らりるれろ", "v5r*,v5aru"}};

struct CompiledRule {
  Stem stem;
  Word before;
  std::vector<Word> endings;
  Word replacement;
  const char* classes;
};

// Compiled once, at the first use in any thread (table); read only after.
struct EndingTable {
  std::vector<CompiledRule> rules;
  std::vector<Word> rows;  // five codes each
  std::vector<const char*> row_classes;
  Word te, de;
  std::vector<Word> progressive;
};
EndingTable ending_table;

void compile_ending_table() {
  EndingTable& t = ending_table;
  for (const EndingRule& r : kEndingRules) {
    CompiledRule c{r.stem, literal(r.before), {}, literal(r.replacement), r.classes};
    for (const char* const* e = r.endings; *e; ++e) c.endings.push_back(literal(*e));
    t.rules.push_back(std::move(c));
  }
  for (const GodanRow& row : kGodanRows) {
    t.rows.push_back(literal(row.kana));
    t.row_classes.push_back(row.classes);
  }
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
      const char* classes = r.classes ? r.classes : "";
      if (r.stem == Stem::whole) {
        if (stem_end != 0) continue;
      } else if (column >= 0) {
        // The stem kana and at least one code before it.
        if (stem_end < 2) continue;
        const uint16_t kana = form.back();
        bool changed = false;
        for (size_t row = 0; row < t.rows.size(); ++row) {
          if (t.rows[row][column] == kana) {
            form.back() = t.rows[row][2];
            classes = t.row_classes[row];
            changed = true;
            break;
          }
        }
        if (!changed) continue;
      } else if (stem_end == 0) {
        continue;
      }
      form.insert(form.end(), r.replacement.begin(), r.replacement.end());
      add_form(forms, form, key, classes);
    }
  }
}

// The classes of a verb of the IPA dictionary's conjugation type (Shift-JIS):
// 五段・カ行イ音便 is v5k; any verb class where the type is not known.
const char* verb_classes(const std::string& conjugation) {
  struct Type {
    const char* prefix;  // UTF-8
    const char* classes;
  };
  static const Type kTypes[] = {
      {"五段・カ行促音便", "v5k-s"},
      {"五段・カ行", "v5k"},
      {"五段・ガ行", "v5g"},
      {"五段・サ行", "v5s"},
      {"五段・タ行", "v5t"},
      {"五段・ナ行", "v5n"},
      {"五段・バ行", "v5b"},
      {"五段・マ行", "v5m"},
      {"五段・ラ行特殊", "v5aru,v5r-i"},
      {"五段・ラ行", "v5r*,v5aru"},
      {"五段・ワ行", "v5u*"},
      {"一段・クレル", "v1-s"},
      {"一段", kIchidan},
      {"サ変・スル", "vs-*"},
      {"サ変・−スル", "vs*"},
      {"サ変・−ズル", "vz"},
      {"カ変", "vk"},
  };
  static const std::vector<std::string> prefixes = [] {
    std::vector<std::string> p;
    for (const Type& t : kTypes) p.push_back(platform::utf8_to_sjis(t.prefix));
    return p;
  }();
  for (size_t i = 0; i < prefixes.size(); ++i)
    if (conjugation.compare(0, prefixes[i].size(), prefixes[i]) == 0) return kTypes[i].classes;
  return "v*";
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
  auto add = [&](const std::string& sjis, const char* classes) {
    unsigned char jis[kKeyBufferSize];
    line_to_jis(jis, sjis.c_str());
    add_form(forms, to_word(jis), key, classes);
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
  if (inflected)
    add(before + morphemes[head].base_form, morphemes[head].part_of_speech == verb
                                                ? verb_classes(morphemes[head].conjugation)
                                                : kAdjectiveI);
  // The words before a verb: the noun of a する verb; before a particle: a
  // noun or na-adjective.
  if (!before.empty()) add(before, inflected ? "vs*" : "-v");
}

}  // namespace

bool classes_allow(const char* allowed, const std::vector<std::string>& entry_codes) {
  if (allowed[0] == 0 || entry_codes.empty()) return true;
  auto is_verb = [](const std::string& code) { return code[0] == 'v'; };
  auto matches = [&](std::string_view pattern, const std::string& code) {
    if (pattern == "-v") return !is_verb(code);
    if (!pattern.empty() && pattern.back() == '*')
      return code.compare(0, pattern.size() - 1, pattern.substr(0, pattern.size() - 1)) == 0;
    return code == pattern;
  };
  const std::string_view list(allowed);
  for (const std::string& code : entry_codes) {
    if (code.empty()) continue;
    size_t from = 0;
    for (;;) {
      const size_t comma = list.find(',', from);
      if (matches(list.substr(from, comma - from), code)) return true;
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
  }
  return false;
}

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
  const int first = forms->count;
  rule_forms(w, key, forms);
  // A passive, causative or potential verb that the table gave is taken back
  // to the verb it is built on (食べられた → 食べられる → 食べる).
  const Word reru = literal("れる"), seru = literal("せる");
  const int last = forms->count;
  for (int i = first; i < last; ++i) {
    const Word form = to_word(forms->form[i]);
    if (ends_with(form, form.size(), reru) || ends_with(form, form.size(), seru))
      rule_forms(form, key, forms);
  }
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
