// Romaji read into hiragana.
#include "codec/romaji.h"

#include <cstddef>

namespace codec {

namespace {

// The input is lowercased before the search, so a spelling must be lowercase to be found.
struct Syllable {
  const char* romaji;
  const char32_t* kana;
};

// Every syllable, by its letters; the reader takes the longest that fits.
constexpr Syllable kSyllables[] = {
    {"a", U"あ"},     {"i", U"い"},     {"u", U"う"},     {"e", U"え"},     {"o", U"お"},
    {"ka", U"か"},    {"ki", U"き"},    {"ku", U"く"},    {"ke", U"け"},    {"ko", U"こ"},
    {"ga", U"が"},    {"gi", U"ぎ"},    {"gu", U"ぐ"},    {"ge", U"げ"},    {"go", U"ご"},
    {"sa", U"さ"},    {"shi", U"し"},   {"si", U"し"},    {"su", U"す"},    {"se", U"せ"},
    {"so", U"そ"},    {"za", U"ざ"},    {"ji", U"じ"},    {"zi", U"じ"},    {"zu", U"ず"},
    {"ze", U"ぜ"},    {"zo", U"ぞ"},    {"ta", U"た"},    {"chi", U"ち"},   {"ti", U"ち"},
    {"tsu", U"つ"},   {"tu", U"つ"},    {"te", U"て"},    {"to", U"と"},    {"da", U"だ"},
    {"di", U"ぢ"},    {"du", U"づ"},    {"dzu", U"づ"},   {"de", U"で"},    {"do", U"ど"},
    {"na", U"な"},    {"ni", U"に"},    {"nu", U"ぬ"},    {"ne", U"ね"},    {"no", U"の"},
    {"ha", U"は"},    {"hi", U"ひ"},    {"fu", U"ふ"},    {"hu", U"ふ"},    {"he", U"へ"},
    {"ho", U"ほ"},    {"ba", U"ば"},    {"bi", U"び"},    {"bu", U"ぶ"},    {"be", U"べ"},
    {"bo", U"ぼ"},    {"pa", U"ぱ"},    {"pi", U"ぴ"},    {"pu", U"ぷ"},    {"pe", U"ぺ"},
    {"po", U"ぽ"},    {"ma", U"ま"},    {"mi", U"み"},    {"mu", U"む"},    {"me", U"め"},
    {"mo", U"も"},    {"ya", U"や"},    {"yu", U"ゆ"},    {"yo", U"よ"},    {"ra", U"ら"},
    {"ri", U"り"},    {"ru", U"る"},    {"re", U"れ"},    {"ro", U"ろ"},    {"wa", U"わ"},
    {"wi", U"うぃ"},  {"we", U"うぇ"},  {"wo", U"を"},    {"kya", U"きゃ"}, {"kyu", U"きゅ"},
    {"kyo", U"きょ"}, {"gya", U"ぎゃ"}, {"gyu", U"ぎゅ"}, {"gyo", U"ぎょ"}, {"sha", U"しゃ"},
    {"shu", U"しゅ"}, {"sho", U"しょ"}, {"she", U"しぇ"}, {"sya", U"しゃ"}, {"syu", U"しゅ"},
    {"syo", U"しょ"}, {"ja", U"じゃ"},  {"ju", U"じゅ"},  {"jo", U"じょ"},  {"je", U"じぇ"},
    {"jya", U"じゃ"}, {"jyu", U"じゅ"}, {"jyo", U"じょ"}, {"zya", U"じゃ"}, {"zyu", U"じゅ"},
    {"zyo", U"じょ"}, {"cha", U"ちゃ"}, {"chu", U"ちゅ"}, {"cho", U"ちょ"}, {"che", U"ちぇ"},
    {"tya", U"ちゃ"}, {"tyu", U"ちゅ"}, {"tyo", U"ちょ"}, {"dya", U"ぢゃ"}, {"dyu", U"ぢゅ"},
    {"dyo", U"ぢょ"}, {"nya", U"にゃ"}, {"nyu", U"にゅ"}, {"nyo", U"にょ"}, {"hya", U"ひゃ"},
    {"hyu", U"ひゅ"}, {"hyo", U"ひょ"}, {"bya", U"びゃ"}, {"byu", U"びゅ"}, {"byo", U"びょ"},
    {"pya", U"ぴゃ"}, {"pyu", U"ぴゅ"}, {"pyo", U"ぴょ"}, {"mya", U"みゃ"}, {"myu", U"みゅ"},
    {"myo", U"みょ"}, {"rya", U"りゃ"}, {"ryu", U"りゅ"}, {"ryo", U"りょ"}, {"fa", U"ふぁ"},
    {"fi", U"ふぃ"},  {"fe", U"ふぇ"},  {"fo", U"ふぉ"},  {"tsa", U"つぁ"}, {"thi", U"てぃ"},
    {"dhi", U"でぃ"}, {"va", U"ゔぁ"},  {"vi", U"ゔぃ"},  {"vu", U"ゔ"},    {"ve", U"ゔぇ"},
    {"vo", U"ゔぉ"},
};

bool is_vowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// The syllable of the most letters that the text at `at` begins with, or
// null; its length in *length.
const Syllable* syllable_at(const std::string& text, size_t at, size_t* length) {
  // Every spelling now ends at its first vowel, so at most one can match; the length test matters
  // once an entry begins another.
  const Syllable* best = nullptr;
  size_t best_length = 0;
  for (const Syllable& s : kSyllables) {
    const std::string_view r(s.romaji);
    // compare cuts its range at the end of text, so a spelling longer than what is left is simply
    // unequal. It throws if at lies past the end, which the caller's i < n rules out.
    if (r.size() > best_length && text.compare(at, r.size(), r) == 0) {
      best = &s;
      best_length = r.size();
    }
  }
  *length = best_length;
  return best;
}

}  // namespace

// Works in two passes: the first lowercases and checks the characters, the second walks the
// letters from left to right. The rules for n, m, doubled consonants and oh look ahead and come
// before the table, and their order matters. In shimbun, shi comes from the table, m before b
// gives ん, bu comes from the table and the last n gives ん.
std::u32string romaji_to_kana(std::string_view ascii) {
  std::string text;
  for (char c : ascii) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-')) return {};
    text += c;
  }
  std::u32string kana;
  // Set by a letter, not by a mark, so that "-" alone is refused at the end although it has added
  // ー.
  bool letters = false;
  const size_t n = text.size();
  // Past the end this gives '\0', which is no vowel, so an n at the end takes the same path as one
  // before a consonant.
  auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '\'') {
      ++i;  // the n' that ends a syllable; elsewhere a break of no sound
      continue;
    }
    if (c == '-') {
      kana += U'ー';
      ++i;
      continue;
    }
    letters = true;
    const char next = at(i + 1);
    // Must precede the doubled consonant rule, which would turn nn into っ.
    if (c == 'n' && !is_vowel(next) && next != 'y') {
      // ん: before a consonant, ' or the end; nn before one of them is one ん
      // (honn, as keyboards type it), before a vowel the first n of な etc.
      kana += U'ん';
      // In honn nothing follows the pair, so both letters are used up; in konnichiwa an i follows,
      // so only one is, and ni is left for に.
      i += (next == 'n' && !is_vowel(at(i + 2)) && at(i + 2) != 'y') ? 2 : 1;
      continue;
    }
    // Also ahead of the doubled rule, so mm gives ん and not っ. Only the m is used up.
    if (c == 'm' && (next == 'b' || next == 'p' || next == 'm')) {
      kana += U'ん';
      ++i;
      continue;
    }
    // Only the first letter is used up: kitte leaves te, matcha leaves cha. Vowels are excluded so
    // that oo stays two sounds.
    if (!is_vowel(c) && (next == c || (c == 't' && next == 'c' && at(i + 2) == 'h'))) {
      kana += U'っ';
      ++i;
      continue;
    }
    // Without this the h of ohta would match no syllable and refuse the word. In ohayou a vowel
    // follows, so h goes on to the table as ha.
    if (c == 'h' && i > 0 && text[i - 1] == 'o' && !is_vowel(next) && next != 'y') {
      kana += U'う';  // oh: a long o
      ++i;
      continue;
    }
    size_t length = 0;
    const Syllable* s = syllable_at(text, i, &length);
    // One failure drops the kana already gathered: dog reads ど, then stops at g and gives nothing.
    if (!s) return {};
    kana += s->kana;
    i += length;
  }
  if (!letters) return {};
  return kana;
}

}  // namespace codec
