#include "authoring/edict_book.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "authoring/big_endian.h"
#include "authoring/font_writer.h"
#include "authoring/priority_codes.h"
#include "codec/byte_order.h"
#include "codec/utf8.h"
#include "platform/charset.h"
#include "screen/psf.h"

namespace authoring {

namespace {

constexpr size_t kMenuSamples = 5;  // entries the menu refers to when it has no samples
// The longest beginning or end of a headword under which the prefix and
// suffix indexes list it (a longer one is found through the whole
// headwords, in their order).
constexpr size_t kMaxAffix = 4;

bool is_euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Length of the EUC-JP character at the start of s; 0 when it is broken.
size_t euc_char_length(std::string_view s) {
  // The first byte is read unchecked, so s must not be empty. A character cut off by the end of s
  // counts as broken, and callers that must go on after a 0 step over one byte themselves.
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  if (b0 == 0x8E)
    return s.size() >= 2 && static_cast<uint8_t>(s[1]) >= 0xA1 && static_cast<uint8_t>(s[1]) <= 0xDF
               ? 2
               : 0;
  if (b0 == 0x8F)
    return s.size() >= 3 && is_euc_byte(static_cast<uint8_t>(s[1])) &&
                   is_euc_byte(static_cast<uint8_t>(s[2]))
               ? 3
               : 0;
  return is_euc_byte(b0) && s.size() >= 2 && is_euc_byte(static_cast<uint8_t>(s[1])) ? 2 : 0;
}

// Beside broken characters this refuses control bytes below 20h, so a line with a tab inside it
// does not parse. The empty string is valid.
bool valid_eucjp(std::string_view s) {
  while (!s.empty()) {
    const size_t n = euc_char_length(s);
    if (n == 0 || (n == 1 && static_cast<uint8_t>(s[0]) < 0x20)) return false;
    s.remove_prefix(n);
  }
  return true;
}

// The Unicode character of a JIS X 0212 character in EUC-JP (8Fh and two
// bytes), or 0.
char32_t unicode_of_eucjp(std::string_view euc) {
  static const iconv_t cd = iconv_open("UTF-32BE", "EUC-JP");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[4] = {}, out[8] = {};
  std::memcpy(in, euc.data(), std::min<size_t>(euc.size(), 3));
  char* ip = in;
  char* op = out;
  size_t il = std::min<size_t>(euc.size(), 3), ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 4) return 0;
  return codec::read_be32(reinterpret_cast<const unsigned char*>(out));
}

// Writes EUC-JP text, each run of ASCII between 1F04h and 1F05h; with gaiji,
// a JIS X 0212 character as a gaiji (a narrow one within the run).
void put_eucjp(Text& text, std::string_view s, EdictStats& stats, EdictGaiji* gaiji) {
  // True while a narrow run is open. The marks are written where the width changes, so "café" with
  // its é as a narrow gaiji is one run and not three.
  bool in_run = false;
  while (!s.empty()) {
    // A broken byte counts as one character, which keeps the loop moving; eucjp_to_jis() then
    // gives a geta mark for it.
    const size_t n = std::max<size_t>(euc_char_length(s), 1);
    uint16_t code = 0;
    bool narrow = static_cast<uint8_t>(s[0]) < 0x80;
    // When there is no gaiji store, no Unicode value or no free code, code stays 0 and the three
    // bytes go to eucjp_to_jis(), which writes a geta mark and counts a substitution.
    if (n == 3 && gaiji) {
      const char32_t c = unicode_of_eucjp(s.substr(0, 3));
      if (c && (code = gaiji->code_of(c)) != 0) {
        narrow = EdictGaiji::is_narrow(c);
        ++stats.gaiji;
      }
    }
    if (narrow != in_run) text.narrow(in_run = narrow);
    if (code)
      text.gaiji(code);
    else
      text.bytes(eucjp_to_jis(s.substr(0, n), &stats.substituted));
    s.remove_prefix(n);
  }
  // Text that ends in ASCII still has its run open here; without this the narrow mark would spread
  // to whatever the caller writes next.
  if (in_run) text.narrow(false);
}

// The heading as it is shown: kana【kanji】, or the kana alone.
void put_heading_text(Text& text, const EdictEntry& e, EdictStats& stats, EdictGaiji* gaiji) {
  put_eucjp(text, e.kana, stats, gaiji);
  if (!e.kanji.empty()) {
    text.chars("【");
    put_eucjp(text, e.kanji, stats, gaiji);
    text.chars("】");
  }
}

// True when the head of the line is the header's row of ？ (and full-width
// spaces).
bool is_header_head(std::string_view head) {
  // The head is compared in pairs of bytes, so an odd length cannot be a row of two-byte
  // characters. At least one ？ is needed: an empty head or one of spaces alone gives false.
  if (head.size() % 2) return false;
  bool any = false;
  for (size_t i = 0; i < head.size(); i += 2) {
    const std::string_view c = head.substr(i, 2);
    if (c == "\xA1\xA9")
      any = true;
    else if (c != "\xA1\xA1")
      return false;
  }
  return any;
}

}  // namespace

std::vector<uint8_t> eucjp_to_jis(std::string_view s, size_t* substituted) {
  std::vector<uint8_t> out;
  auto put = [&out](uint16_t code) { append_be16(out, code); };
  while (!s.empty()) {
    const size_t n = euc_char_length(s);
    const auto b0 = static_cast<uint8_t>(s[0]);
    uint16_t code = 0;
    if (n == 1)
      code = jis_of_byte(b0);
    else if (n == 2 && b0 == 0x8E)
      code = jis_of_byte(static_cast<uint8_t>(s[1]));
    else if (n == 2)
      code = codec::read_be16(reinterpret_cast<const unsigned char*>(s.data())) & 0x7F7F;
    if (!code) {
      code = kGetaMark;
      if (substituted) ++*substituted;
    }
    put(code);
    s.remove_prefix(n ? n : 1);
  }
  return out;
}

// Takes "水 [みず] /(n) water/(P)/" apart into kanji 水, kana みず, the gloss "(n) water" and popular
// set. A word without brackets has its whole head as kana and an empty kanji. On false, entry may
// be partly filled and must not be used.
bool parse_edict_line(std::string_view line, EdictEntry& entry) {
  entry = EdictEntry{};
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const size_t slash = line.find(" /");
  // The search result is tested first because line.back() needs a line that is not empty. A slash
  // at 0 would leave no head.
  if (slash == std::string_view::npos || slash == 0 || line.back() != '/' || !valid_eucjp(line))
    return false;
  std::string_view head = line.substr(0, slash);
  // The glosses between the first " /" and the final '/'.
  std::string_view rest = line.substr(slash + 2);
  // For a line such as "a /" the slash found is also the closing one, so nothing is left to strip.
  if (rest.empty()) return false;
  rest.remove_suffix(1);

  const size_t bracket = head.find(" [");
  if (bracket != std::string_view::npos) {
    // The closing bracket must end the head. For 水 [みず] the head has 9 bytes and bracket is 2, so
    // the kana is 9 - 2 - 3 = 4 bytes from offset 4.
    if (head.back() != ']' || bracket == 0) return false;
    entry.kanji = std::string(head.substr(0, bracket));
    entry.kana = std::string(head.substr(bracket + 2, head.size() - bracket - 3));
  } else {
    entry.kana = std::string(head);
  }
  // A second bracket, a space or a slash left in either part means the head was not of the
  // expected form, so the line is refused and not indexed under a wrong key.
  for (const std::string& part : {entry.kanji, entry.kana})
    if (part.find_first_of(" []/") != std::string::npos) return false;
  if (entry.kana.empty()) return false;

  // The mark (P) and the EntL fields are data about the entry, so they do not become glosses, and
  // neither do empty fields. A line with nothing else is refused at the end.
  for (;;) {
    const size_t end = rest.find('/');
    const std::string_view gloss = rest.substr(0, end);
    if (gloss == "(P)")
      entry.popular = true;
    else if (!gloss.empty() && gloss.substr(0, 4) != "EntL")
      entry.glosses.emplace_back(gloss);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return !entry.glosses.empty();
}

bool edict_is_utf8(std::string_view s) {
  if (s.substr(0, 3) == "\xEF\xBB\xBF") return true;
  bool any = false;
  while (!s.empty()) {
    const codec::Utf8Char c = codec::read_utf8_char(s);
    if (c.length == 0) return c.cut_short;  // cut by the end of the sample, or broken
    any = any || c.length > 1;
    s.remove_prefix(c.length);
  }
  return any;
}

namespace {

// The EUC-JP form of a UTF-8 character of JIS X 0212 (8Fh and two bytes), or
// the empty string.
std::string eucjp_supplement(std::string_view utf8) {
  static const iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  // The length test also guards the copy into the four-byte buffer below.
  if (cd == reinterpret_cast<iconv_t>(-1) || utf8.size() > 4) return {};
  char in[4] = {}, out[8] = {};
  std::memcpy(in, utf8.data(), utf8.size());
  char* ip = in;
  char* op = out;
  size_t il = utf8.size(), ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The answer counts only as 8Fh and two bytes. A two-byte result belongs to another set, which
  // the caller has looked up already.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 3 ||
      static_cast<uint8_t>(out[0]) != 0x8F)
    return {};
  return std::string(out, 3);
}

}  // namespace

// Tries the basic set first, then JIS X 0212, then falls back to a geta mark. A supplementary
// character is not counted as substituted here, since put_eucjp() may still give it a gaiji.
std::string utf8_to_eucjp(std::string_view s, size_t* substituted) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const size_t n = utf8_char_length(s);
    const auto b0 = static_cast<uint8_t>(s[0]);
    if (b0 < 0x80) {
      out += s[0];
    } else {
      uint16_t code = jis_of(s.substr(0, n));
      const std::string supplement = code ? std::string() : eucjp_supplement(s.substr(0, n));
      if (!supplement.empty()) {
        out += supplement;
        s.remove_prefix(n);
        continue;
      }
      if (!code) {
        code = kGetaMark;
        if (substituted) ++*substituted;
      }
      // Setting the top bits turns the JIS code into EUC-JP, the reverse of the mask in
      // eucjp_to_jis().
      out += static_cast<char>((code >> 8) | 0x80);
      out += static_cast<char>((code & 0xFF) | 0x80);
    }
    s.remove_prefix(n);
  }
  return out;
}

// Gives the ASCII words of a gloss in their order, with case and repeats kept; edict_ranks()
// lowers and merges them. Only leading tags are skipped, so words of a note further on in the text
// are still found.
std::vector<std::string> gloss_words(std::string_view gloss) {
  // The leading tags: "(n) (vs) {comp} ...".
  for (;;) {
    while (!gloss.empty() && gloss[0] == ' ') gloss.remove_prefix(1);
    if (gloss.empty() || (gloss[0] != '(' && gloss[0] != '{')) break;
    const size_t close = gloss.find(gloss[0] == '(' ? ')' : '}');
    // A bracket that is not closed ends the tags, and what follows is read as text.
    if (close == std::string_view::npos) break;
    gloss.remove_prefix(close + 1);
  }
  std::vector<std::string> words;
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  size_t i = 0;
  while (i < gloss.size()) {
    if (!word_char(gloss[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    // An apostrophe belongs to a word only with a letter or digit after it: "dog's" is one word,
    // while "dogs' " gives "dogs".
    while (j < gloss.size() && (word_char(gloss[j]) || (gloss[j] == '\'' && j + 1 < gloss.size() &&
                                                        word_char(gloss[j + 1]))))
      ++j;
    // Eighty letters are 160 bytes when widened to JIS, the longest key a KeyRef is meant to hold,
    // so longer words are left out.
    if (j - i <= 80) words.emplace_back(gloss.substr(i, j - i));
    i = j;
  }
  return words;
}

uint64_t WordCosts::key(std::string_view surface, std::string_view reading) {
  // FNV-1a over the surface, a tab and the reading with katakana as hiragana.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (char c : surface) mix(static_cast<uint8_t>(c));
  // The tab marks where the surface ends, so that "ab" with "c" and "a" with "bc" are hashed from
  // different bytes.
  mix('\t');
  for (size_t i = 0; i < reading.size(); ++i) {
    const auto b = static_cast<uint8_t>(reading[i]);
    // Katakana have A5h where the hiragana have A4h, with the same second byte. The last few, from
    // ヴ (A5F4h) on, have no hiragana partner and stay as they are.
    if (b == 0xA5 && i + 1 < reading.size() && static_cast<uint8_t>(reading[i + 1]) <= 0xF3) {
      mix(0xA4);
      mix(static_cast<uint8_t>(reading[++i]));
    } else {
      mix(b);
    }
  }
  return h;
}

// Lines that lack a reading, a surface or a whole-number cost are passed over without a word. The
// text must be EUC-JP like the entries, because key() compares bytes.
void WordCosts::add_line(std::string_view line) {
  // surface,left,right,cost,pos1..pos6,base,reading,pronunciation
  std::vector<std::string_view> f;
  // The split stops at 13 fields; only the surface, the cost and the reading (f[11]) are used.
  while (f.size() < 13) {
    const size_t comma = line.find(',');
    f.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  if (f.size() < 12 || f[0].empty()) return;
  const std::string_view cost = f[3];
  // Seven characters at most keep the value far inside 32 bits before it is clamped.
  if (cost.empty() || cost.size() > 7) return;
  int32_t value = 0;
  bool negative = false;
  for (size_t i = 0; i < cost.size(); ++i) {
    if (i == 0 && cost[i] == '-') {
      negative = true;
      continue;
    }
    if (cost[i] < '0' || cost[i] > '9') return;
    value = value * 10 + (cost[i] - '0');
  }
  // One 64-bit word an entry: the key's top 48 bits, then the cost clamped to
  // 16 bits and offset so that the lower cost sorts first.
  const int32_t clamped = std::clamp(negative ? -value : value, -32768, 32767);
  // A cost of 5000 is stored as 37768 and one of -32768 as 0. With the word in the high bits,
  // sorting brings alike words together, cheapest first.
  costs_.push_back((key(f[0], f[11]) & ~uint64_t{0xFFFF}) | static_cast<uint64_t>(clamped + 32768));
  sorted_ = false;
}

// True once a single .csv file could be opened, even when none of its lines was usable; a file
// that cannot be opened is passed over.
bool WordCosts::load_folder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) continue;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      add_line(line);
    }
    any = true;
  }
  closedir(dir);
  return any;
}

// The first lookup after loading sorts the table, although the method is const; add_line() clears
// sorted_, so lines added later are sorted in as well. INT32_MAX, outside the range of stored
// costs, means the word is unknown.
int32_t WordCosts::cost(std::string_view surface, std::string_view reading) const {
  if (!sorted_) {
    // Sorted, each word kept once with its lowest cost, and the room the
    // loading left given back: the table stays in memory while the book is
    // built.
    std::sort(costs_.begin(), costs_.end());
    // std::unique keeps the first of a run of alike words, which after the sort is the one with
    // the lowest cost. The shift by 16 leaves the cost out of the comparison.
    costs_.erase(std::unique(costs_.begin(), costs_.end(),
                             [](uint64_t a, uint64_t b) { return (a ^ b) >> 16 == 0; }),
                 costs_.end());
    costs_.shrink_to_fit();
    sorted_ = true;
  }
  const uint64_t k = key(surface, reading);
  const uint64_t top = k & ~uint64_t{0xFFFF};
  // The low 16 bits of top are zero, so the search lands on the word's entry whatever its cost is.
  const auto it = std::lower_bound(costs_.begin(), costs_.end(), top);
  if (it == costs_.end() || (*it ^ top) >> 16 != 0) return INT32_MAX;
  return static_cast<int32_t>(*it & 0xFFFF) - 32768;
}

namespace {

// The tags of a sense that make it a less likely answer than an ordinary one:
// its register, dialect or age, and the parts of speech that are not words
// of their own (prefixes, suffixes, counters, particles, interjections).
bool is_marked_tag(std::string_view tag) {
  static const char* const kTags[] = {
      "arch", "obs",   "obsc", "rare", "sl",   "col", "vulg", "derog", "X",      "hum",
      "hon",  "pol",   "poet", "joc",  "male", "fem", "chn",  "abbr",  "on-mim", "id",
      "ksb",  "ktb",   "kyb",  "osb",  "rkb",  "thb", "tsb",  "tsug",  "kyu",    "m-sl",
      "sens", "ateji", "pref", "suf",  "ctr",  "int", "prt",  "conj"};
  for (const char* t : kTags)
    if (tag == t) return true;
  return false;
}

// A gloss taken apart: its leading tags, the sense number it starts (0 for
// none) and the text that is left with every parenthesised or braced note
// removed, in lower case.
struct GlossParts {
  int sense = 0;
  bool marked = false;
  std::string bare;
};

// "(n) (1) (arch) To Water (esp. cold)" gives sense 1, marked true and the bare text "water".
GlossParts gloss_parts(std::string_view gloss) {
  GlossParts g;
  for (;;) {
    while (!gloss.empty() && gloss[0] == ' ') gloss.remove_prefix(1);
    if (gloss.empty() || (gloss[0] != '(' && gloss[0] != '{')) break;
    const size_t close = gloss.find(gloss[0] == '(' ? ')' : '}');
    if (close == std::string_view::npos) break;
    std::string_view tags = gloss.substr(1, close - 1);
    // A tag of digits alone is a sense number, held to at most 99.
    if (!tags.empty() && tags.find_first_not_of("0123456789") == std::string_view::npos) {
      // Round brackets may hold several tags with commas between them, and one listed tag is
      // enough to mark the gloss. Tags in braces never mark it.
      g.sense = std::min(std::atoi(std::string(tags).c_str()), 99);
    } else if (gloss[0] == '(') {
      while (!tags.empty()) {
        const size_t comma = tags.find(',');
        if (is_marked_tag(tags.substr(0, comma))) g.marked = true;
        if (comma == std::string_view::npos) break;
        tags.remove_prefix(comma + 1);
      }
    }
    gloss.remove_prefix(close + 1);
  }
  int depth = 0;
  for (char c : gloss) {
    if (c == '(' || c == '{') ++depth;
    if (depth == 0) g.bare += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The depth falls after the test above, so the closing bracket goes with its note. A stray
    // closing bracket cannot take the depth below zero, and an unclosed note drops the rest of the
    // gloss.
    if ((c == ')' || c == '}') && depth > 0) --depth;
  }
  auto trim = [](std::string& t) {
    const size_t a = t.find_first_not_of(' ');
    t = a == std::string::npos ? "" : t.substr(a, t.find_last_not_of(' ') - a + 1);
  };
  trim(g.bare);
  // The blank in each article keeps "another" whole. At most one article is removed, and the trim
  // then takes further blanks away.
  for (const char* article : {"to ", "a ", "an ", "the "}) {
    if (g.bare.compare(0, std::strlen(article), article) == 0) {
      g.bare.erase(0, std::strlen(article));
      trim(g.bare);
      break;
    }
  }
  return g;
}

// True when the EUC-JP kana hold katakana.
bool has_katakana(std::string_view kana) {
  for (size_t i = 0; i + 1 < kana.size(); ++i) {
    const auto b = static_cast<uint8_t>(kana[i]);
    if (b == 0xA5) return true;
    // Steps over the second byte of a character: ぅ is A4h A5h, and its A5h must not pass for the
    // start of a katakana.
    if (b >= 0x80) ++i;
  }
  return false;
}

}  // namespace

EdictRanks edict_ranks(const EdictEntry& e, const WordCosts* costs, const PriorityCodes* codes) {
  EdictRanks ranks;
  // The frequency in 16 steps (15: not known): from the cost, else, for a
  // word the priority codes count common, from their level (12-14), after
  // every word with a cost: the costs tell words apart more finely than the
  // codes, most of which give no nf, and a spelling the IPA dictionary
  // lacks is most often a rare one.
  unsigned cost_step = 15;
  if (costs) {
    const int32_t cost = costs->cost(e.kanji.empty() ? e.kana : e.kanji, e.kana);
    if (cost != INT32_MAX)
      cost_step = static_cast<unsigned>(std::clamp((cost - 2000) / 600, 0, 14));
  }
  const uint8_t level = codes ? codes->level(e.kanji, e.kana) : 0;
  if (cost_step == 15 && is_common_level(level)) cost_step = 12 + (level - 1u) / 8;
  const bool common = e.popular || is_common_level(level);
  ranks.common = common;
  // Within the common words, one whose own codes say so comes first: EDICT
  // gives (P) to every spelling of a common entry (云う as 言う), the codes
  // only to the spellings that are common. Within the rest, one with codes
  // comes first. Without codes given, or for a common word they lack, (P)
  // alone counts.
  const bool have_codes = codes && !codes->empty();
  const bool behind = have_codes && level != 0
                          ? (common ? !is_common_level(level) : level == kUncodedLevel)
                          : (have_codes && !common);
  // A word of the basic vocabulary is a learner's likelier answer than one
  // common only in newspapers (食べる, 喫する); without codes every word
  // counts so.
  const bool basic = !have_codes || codes->basic(e.kanji, e.kana);
  std::vector<GlossParts> parts;
  int senses = 1, sense = 1;
  bool marked = false;
  for (const std::string& gloss : e.glosses) {
    GlossParts g = gloss_parts(gloss);
    if (g.sense) {
      sense = g.sense;
      marked = g.marked;
    } else {
      marked = marked || g.marked;
    }
    senses = std::max(senses, sense);
    g.sense = sense;
    g.marked = marked;
    parts.push_back(std::move(g));
  }
  const bool katakana = has_katakana(e.kana);
  const unsigned few_senses = senses >= 4 ? 0 : static_cast<unsigned>(4 - senses);
  ranks.reading =
      static_cast<uint8_t>((katakana ? 128 : 0) + (common ? 0 : 64) + (behind ? 32 : 0) +
                           (common && !behind && !basic ? 16 : 0) + cost_step / 4 * 4 + few_senses);

  // The basic words of a language are short: the headword's length in
  // characters tells them from compounds.
  const std::string_view head = e.kanji.empty() ? e.kana : e.kanji;
  unsigned length = 0;
  for (size_t i = 0; i < head.size(); i += std::max<size_t>(euc_char_length(head.substr(i)), 1))
    ++length;
  length = std::max(length, 1u);
  ranks.compound = static_cast<uint8_t>((common ? 0 : 64) + (behind ? 32 : 0) + cost_step / 2 * 4 +
                                        std::min(length - 1, 3u));
  // Each word at its best place over the glosses.
  std::vector<std::pair<std::string, uint8_t>>& words = ranks.words;
  for (size_t i = 0; i < e.glosses.size(); ++i) {
    const GlossParts& g = parts[i];
    const bool whole_word =
        !g.bare.empty() && gloss_words(g.bare).size() == 1 && gloss_words(g.bare)[0] == g.bare;
    const bool marked_here = g.marked || (e.kanji.empty() && katakana);
    for (std::string w : gloss_words(e.glosses[i])) {
      for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // Points against the entry, fewer first: the gloss's place (the word
      // as the whole first gloss, a whole later gloss of the first sense,
      // of a later sense, within a gloss of the first sense, within any)
      // and the word's commonness, which outweighs a place or two: 話す,
      // whose second gloss is "to speak", before 物申す, whose first it is.
      // Equal points put the first gloss before the others, then go by
      // frequency and the headword's length.
      const bool whole = whole_word && w == g.bare;
      unsigned place = i == 0 ? 0 : g.sense == 1 ? (i == 1 ? 1 : 2) : 3;
      if (!whole) place = g.sense == 1 ? 6 : 8;
      unsigned commonness = marked_here ? 4 : 0;
      if (!common || behind)
        commonness += common ? 5 : 6;
      else if (!basic)
        commonness += 4;
      const unsigned points = std::min(place + commonness, 15u);
      const unsigned rank =
          points * 16 + (place > 0 ? 8 : 0) + std::min(7u, (cost_step / 2 + 2 * (length - 1)) / 2);
      words.emplace_back(std::move(w), static_cast<uint8_t>(std::min(rank, 254u)));
    }
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              words.end());
  return ranks;
}

bool EdictGaiji::is_narrow(char32_t c) {
  return (c >= 0x00A0 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF);
}

// Gives a character the same code on every call. The code follows from its place in the list, so
// the lists may only grow at the end: the map and the fonts count the codes again from the order
// alone. A full range gives 0 and stores nothing.
uint16_t EdictGaiji::code_of(char32_t c) {
  for (const auto& [known, code] : codes_)
    if (known == c) return code;
  const bool narrow = is_narrow(c);
  std::vector<char32_t>& list = narrow ? this->narrow : wide;
  uint16_t code = narrow ? kEdictNarrowStart : kEdictWideStart;
  for (size_t i = 0; i < list.size(); ++i) code = font_next_code(code);
  // Narrow codes up to AF7Eh, wide ones up to FE7Eh.
  if ((narrow && code > 0xAF7E) || code > 0xFE7E || code < 0xA121) return 0;
  list.push_back(c);
  codes_.emplace_back(c, code);
  return code;
}

namespace {

// Encodes one code point by its size: é (E9h) becomes C3h A9h.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Dots of the hexadecimal digits, 3 wide and 5 high, a row a nibble.
constexpr uint8_t kHexDigits[16][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6},
    {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 7, 4, 7}, {7, 4, 7, 4, 4}};

// A 16 x 16 glyph: a frame with the code point's hexadecimal digits in two
// rows (four or six of them), as terminals show a character they lack.
std::vector<uint8_t> hex_box(char32_t c) {
  std::vector<uint16_t> rows(16, 0);
  rows[0] = rows[15] = 0xFFFF;
  for (int y = 1; y < 15; ++y) rows[y] = 0x8001;
  const std::string hex = [c] {
    char buf[16];
    std::snprintf(buf, sizeof buf, c > 0xFFFF ? "%06X" : "%04X", static_cast<unsigned>(c));
    return std::string(buf);
  }();
  const size_t per_row = hex.size() / 2;
  for (size_t i = 0; i < hex.size(); ++i) {
    const int digit = hex[i] <= '9' ? hex[i] - '0' : hex[i] - 'A' + 10;
    const int x = (per_row == 2 ? 4 : 2) + static_cast<int>(i % per_row) * 4;
    const int y = i < per_row ? 2 : 9;
    for (int r = 0; r < 5; ++r)
      rows[y + r] |= static_cast<uint16_t>(kHexDigits[digit][r] << (13 - x));
  }
  std::vector<uint8_t> glyph;
  for (uint16_t r : rows) append_be16(glyph, r);
  return glyph;
}

}  // namespace

std::string edict_gaiji_map(const EdictGaiji& gaiji) {
  std::string map = "# Gaiji of the EDICT book: CODE=CHARACTER, one a line.\n";
  for (int wide = 0; wide < 2; ++wide) {
    // Walks the codes from the same start and with the same step as code_of(), so each character
    // meets the code it was given.
    uint16_t code = wide ? kEdictWideStart : kEdictNarrowStart;
    for (char32_t c : wide ? gaiji.wide : gaiji.narrow) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04X=", code);
      map += buf + utf8_of(c) + "\n";
      code = font_next_code(code);
    }
  }
  return map;
}

std::vector<uint8_t> edict_gaiji_font(const EdictGaiji& gaiji, bool wide,
                                      const std::string& psf_path) {
  const std::vector<char32_t>& chars = wide ? gaiji.wide : gaiji.narrow;
  if (chars.empty()) return {};
  screen::ConsoleFont psf;
  std::string error;
  const bool have_psf = screen::psf_load(psf_path, &psf, &error) && psf.width == 8 &&
                        psf.height == 16 && psf.bytes_per_row == 1;
  GaijiFontSource font;
  font.wide = wide;
  font.start_code = wide ? kEdictWideStart : kEdictNarrowStart;
  for (char32_t c : chars) {
    const int g = have_psf ? psf.glyph_for(c) : -1;
    std::vector<uint8_t> glyph;
    if (g >= 0) {
      // The console glyph, centred in a wide cell.
      for (int row = 0; row < 16; ++row) {
        const uint8_t bits = *psf.row_bits(g, row);
        if (wide) {
          glyph.push_back(static_cast<uint8_t>(bits >> 4));
          glyph.push_back(static_cast<uint8_t>(bits << 4));
        } else {
          glyph.push_back(bits);
        }
      }
    } else if (wide) {
      glyph = hex_box(c);
    } else {
      // A narrow frame.
      glyph.assign(16, 0x81);
      glyph[0] = glyph[15] = 0xFF;
    }
    font.glyphs.push_back(std::move(glyph));
  }
  return make_gaiji_font(font);
}

namespace {

// Key styles (bytes 1 to 3; a field of 0 folds): katakana, letter case,
// marks, small kana and ー folded, voiced and semi-voiced kana kept; the
// suffix indexes keep ー, since their keys are reversed and the kana before
// a mark would be the one after it.
const uint8_t kStyle[3] = {0x00, 0x01, 0x40};
const uint8_t kSuffixStyle[3] = {0x01, 0x01, 0x40};

// True when a JIS string is what dic takes for an alphabet key: Latin,
// Greek or Cyrillic letters, with blanks and the marks ’ － ・ between them.
bool all_letters(const std::vector<uint8_t>& jis) {
  bool any = false;
  for (size_t i = 0; i + 1 < jis.size(); i += 2) {
    const uint16_t c = codec::read_be16(&jis[i]);
    if (c == 0x2121 || c == 0x2147 || c == 0x215D || c == 0x2126) continue;
    const bool letter = (c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A) ||
                        (c >= 0x2621 && c <= 0x2638) || (c >= 0x2641 && c <= 0x2658) ||
                        (c >= 0x2721 && c <= 0x2741) || (c >= 0x2751 && c <= 0x2771);
    if (!letter) return false;
    any = true;
  }
  return any;
}

bool all_kanji(const uint8_t* jis, size_t n) {
  if (n == 0) return false;
  // The kanji of JIS X 0208 begin at row 30h, and kana, letters and marks, 々 included, lie below
  // it. One of those is enough to refuse the string.
  for (size_t i = 0; i + 1 < n; i += 2)
    if (jis[i] < 0x30) return false;
  return true;
}

// Makes room for extra more elements in a store that grows to the whole
// dictionary, by an eighth at a time rather than by doubling: such a store
// then has at most an eighth of its size unused.
template <typename Store>
void make_room(Store& store, size_t extra) {
  // Must be called before the insertion, or the container's own growth would apply. A full store
  // of 8000 elements that needs one more grows to 9000; a larger need is met exactly.
  const size_t need = store.size() + extra;
  if (need > store.capacity())
    store.reserve(std::max(need, store.capacity() + store.capacity() / 8));
}

// One key of a tree being filled: its bytes in a shared arena.
struct KeyRef {
  // Into SortedKeys::arena. Equal keys share one offset, so comparing offsets is enough to tell
  // whether two keys are alike.
  uint32_t offset;
  uint32_t block;
  uint16_t within;  // the offset of the position
  uint8_t length;   // at most 160
  // Lower comes first among the entries of one key.
  uint8_t rank;
  Position position() const { return Position{block, within}; }
};

}  // namespace

EdictBookWriter::EdictBookWriter(Book& book, bool utf8, const WordCosts* costs,
                                 const PriorityCodes* codes)
    : book_(book), utf8_(utf8), costs_(costs), codes_(codes), keys_(std::make_shared<Keys>()) {
  stats_.utf8 = utf8;
}

void EdictBookWriter::add_line(std::string_view raw) {
  ++line_no_;
  std::string converted;
  const std::string_view line =
      dictionary_line(raw, line_no_, utf8_, &stats_.substituted, &converted);
  if (line.empty()) return;
  EdictEntry e;
  if (!parse_edict_line(line, e)) {
    if (++stats_.skipped == 1) stats_.first_skipped_line = line_no_;
    return;
  }
  if (line_no_ == 1 && e.kanji.empty() && is_header_head(e.kana)) {
    header_ = e.glosses;
    return;
  }
  EdictRanks ranks = edict_ranks(e, costs_, codes_);
  Text text;
  text.begin_heading();
  put_heading_text(text, e, stats_, &gaiji_);
  text.end_heading().line_break();
  // One line a sense: a gloss that opens a numbered sense starts a new line,
  // the others follow their sense's first gloss after "; ". Tags stay where
  // EDICT puts them, so parts of speech given once for several senses are
  // shown once.
  for (size_t i = 0; i < e.glosses.size(); ++i) {
    if (i > 0) {
      if (gloss_parts(e.glosses[i]).sense)
        text.line_break();
      else
        text.narrow_ascii("; ");
    }
    put_eucjp(text, e.glosses[i], stats_, &gaiji_);
  }
  text.line_break();
  // A common word is marked as EDICT marks it, after its glosses.
  if (ranks.common) text.narrow_ascii("(P)").line_break();
  Record r;
  r.position = book_.add_entry("", text);
  ++stats_.entries;

  const std::vector<uint8_t> reading = eucjp_to_jis(e.kana);
  const std::vector<uint8_t> headword = eucjp_to_jis(e.kanji);
  std::vector<uint8_t>& jis_ = keys_->jis;
  make_room(jis_, reading.size() + headword.size());
  r.reading = static_cast<uint32_t>(jis_.size());
  r.reading_length = static_cast<uint16_t>(std::min<size_t>(reading.size(), 0xFFFF));
  jis_.insert(jis_.end(), reading.begin(), reading.begin() + r.reading_length);
  r.headword = static_cast<uint32_t>(jis_.size());
  r.headword_length = static_cast<uint16_t>(std::min<size_t>(headword.size(), 0xFFFF));
  jis_.insert(jis_.end(), headword.begin(), headword.begin() + r.headword_length);

  r.latin_headword = all_letters(headword.empty() ? reading : headword);

  r.rank = ranks.reading;
  r.compound_rank = ranks.compound;
  const std::vector<std::pair<std::string, uint8_t>>& words = ranks.words;
  std::string& words_ = keys_->words;
  r.words = static_cast<uint32_t>(words_.size());
  r.word_count = static_cast<uint16_t>(std::min<size_t>(words.size(), 0xFFFF));
  size_t word_bytes = 0;
  for (size_t i = 0; i < r.word_count; ++i) word_bytes += words[i].first.size() + 2;
  make_room(words_, word_bytes);
  for (size_t i = 0; i < r.word_count; ++i) {
    words_ += static_cast<char>(words[i].second + 1);
    words_ += words[i].first;
    words_ += '\0';
  }
  make_room(keys_->records, 1);
  keys_->records.push_back(r);
}

// Adds one tree whose keys keys_of() gives for each record (widened, not
// yet folded); at build time the keys are folded, sorted and packed.
struct EdictBookWriter::SortedKeys {
  // The distinct folded keys end to end, without separators; refs has one element for each pair of
  // key and entry, and gives the lengths.
  std::vector<uint8_t> arena;
  std::vector<KeyRef> refs;
  bool built = false;
  int users = 0;  // trees still to be written from these keys
};

// Only registers the tree: the work is in fill, which the book gets. Trees may share keys only if
// keys_of, the style and the folding for their types agree, because the first to run builds the
// keys for the others.
void EdictBookWriter::add_keys(KeysOf keys_of, uint8_t type, const uint8_t style[3], PageForm form,
                               std::shared_ptr<SortedKeys> share) {
  uint8_t st[3] = {style[0], style[1], style[2]};
  // Counted at registration, so that the tree that runs last knows it may free the keys. All
  // sharers must therefore be added before the first one is written.
  if (share) ++share->users;
  const std::string what = "writing index tree " + std::to_string(++trees_);
  // Everything is captured by value, for fill may run after this call and after the writer is
  // gone; the shared pointer keeps the records alive. The progress object is copied as it stands
  // now, so it must be set before finish().
  auto fill = [data = keys_, keys_of, type, st, form, share, progress = progress_,
               what](IndexTreeWriter& w) {
    auto tick = [&](size_t done, size_t total) {
      if (progress) progress->update(what.c_str(), done, total);
    };
    // Holds the keys of a tree that shares with no other, and goes when fill returns.
    SortedKeys own;
    SortedKeys& sorted = share ? *share : own;
    std::vector<uint8_t>& arena = sorted.arena;
    std::vector<KeyRef>& refs = sorted.refs;
    if (!sorted.built) {
      sorted.built = true;
      std::vector<std::vector<uint8_t>> keys;
      std::vector<uint8_t> ranks;
      // Room for every key at once, so that the array does not grow by
      // doubling.
      size_t count = 0;
      // A first pass just to count. The number is an upper bound, since keys that fold to nothing
      // are dropped in the second pass.
      for (const Record& r : data->records) {
        keys.clear();
        ranks.clear();
        keys_of(*data, r, keys, ranks);
        count += keys.size();
      }
      refs.reserve(count);
      // Each distinct key once in the arena (the English words recur over
      // many entries): an open-addressed table of the first ref of each.
      constexpr uint32_t kFree = 0xFFFFFFFF;
      // The size stays a power of two, so that a mask can replace the remainder.
      std::vector<uint32_t> slots(1024, kFree);
      size_t distinct = 0;
      auto hash = [](const uint8_t* p, size_t n) {
        uint64_t h = 14695981039346656037u;
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
        // The mask keeps the low bits, so the high ones are mixed into them.
        return static_cast<size_t>(h ^ h >> 29);
      };
      auto intern = [&](const std::vector<uint8_t>& key) -> uint32_t {
        // At most half of the slots are in use, so a probe is sure to meet a free one and end.
        if (2 * (distinct + 1) > slots.size()) {
          std::vector<uint32_t> grown(2 * slots.size(), kFree);
          for (uint32_t ref : slots) {
            if (ref == kFree) continue;
            // The refs are placed anew by the hash of their key bytes, as their slots depend on
            // the table size.
            size_t i = hash(&arena[refs[ref].offset], refs[ref].length) & (grown.size() - 1);
            while (grown[i] != kFree) i = (i + 1) & (grown.size() - 1);
            grown[i] = ref;
          }
          slots.swap(grown);
        }
        size_t i = hash(key.data(), key.size()) & (slots.size() - 1);
        for (; slots[i] != kFree; i = (i + 1) & (slots.size() - 1)) {
          const KeyRef& other = refs[slots[i]];
          if (other.length == key.size() &&
              std::memcmp(&arena[other.offset], key.data(), key.size()) == 0)
            return other.offset;
        }
        // This is the index of the ref that the caller appends right after this returns. A new key
        // must be followed by exactly that push, or the slot would point to the wrong ref.
        slots[i] = static_cast<uint32_t>(refs.size());
        ++distinct;
        const auto offset = static_cast<uint32_t>(arena.size());
        arena.insert(arena.end(), key.begin(), key.end());
        return offset;
      };
      for (const Record& r : data->records) {
        // Collecting the keys is the first half of the progress and writing them the second, hence
        // the division here and the doubled total further down.
        tick(static_cast<size_t>(&r - data->records.data()) / 2, data->records.size());
        keys.clear();
        ranks.clear();
        keys_of(*data, r, keys, ranks);
        for (size_t k = 0; k < keys.size(); ++k) {
          // The style and the tree type decide what is folded; a key of which nothing remains
          // cannot be searched for and is left out.
          const std::vector<uint8_t> folded = index_key(keys[k], type, st);
          if (folded.empty()) continue;
          const uint32_t offset = intern(folded);
          refs.push_back(KeyRef{offset, r.position.block, r.position.offset,
                                static_cast<uint8_t>(folded.size()), ranks[k]});
        }
      }
      // Swapping with an empty vector gives the memory back before the sort, which clear() would
      // not.
      std::vector<uint32_t>().swap(slots);
      arena.shrink_to_fit();
      // Keys go in byte order, a shorter one before a longer one that begins with it. Within a key
      // the better rank comes first, then the earlier position, so the result does not depend on
      // the sorting method.
      auto less = [&arena](const KeyRef& a, const KeyRef& b) {
        const int c = a.offset == b.offset ? 0
                                           : std::memcmp(&arena[a.offset], &arena[b.offset],
                                                         std::min(a.length, b.length));
        if (c != 0) return c < 0;
        if (a.length != b.length) return a.length < b.length;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.position() < b.position();
      };
      std::sort(refs.begin(), refs.end(), less);
    }
    // Alike keys share their bytes in the arena.
    auto same_key = [](const KeyRef& a, const KeyRef& b) { return a.offset == b.offset; };
    for (size_t i = 0; i < refs.size();) {
      tick(refs.size() + i, 2 * refs.size());
      size_t j = i + 1;
      while (j < refs.size() && same_key(refs[i], refs[j])) ++j;
      const uint8_t* key = &arena[refs[i].offset];
      // The positions of one key, each once, at its best rank.
      std::vector<Position> at;
      std::unordered_set<uint64_t> seen;
      for (size_t k = i; k < j; ++k) {
        const Position p = refs[k].position();
        // The refs come best rank first, so keeping the first sight of a position keeps its best
        // place. Short runs are searched directly; longer ones use a set, where block and 16-bit
        // offset together form a unique number.
        if (j - i <= 16 ? std::find(at.begin(), at.end(), p) == at.end()
                        : seen.insert(uint64_t{p.block} << 16 | p.offset).second)
          at.push_back(p);
      }
      // A word with several entries gets a header with the key and then members without one; a
      // word with a single entry needs no group. The ranks are not written, and only show in the
      // order.
      if (form == PageForm::word_grouped && at.size() > 1) {
        w.add_header(std::vector<uint8_t>(key, key + refs[i].length), at.front());
        for (Position p : at) w.add_member({}, p, p);
      } else {
        for (Position p : at) w.add_plain(key, refs[i].length, p, p);
      }
      i = j;
    }
    // The last tree that uses the shared keys frees them, so that they do not stay in memory while
    // other trees are written.
    if (share && --share->users == 0) sorted = SortedKeys{};
  };
  book_.add_index(type, style, form, 0, 0, false, fill);
}

int EdictBookWriter::finish(EdictStats& stats, std::string& error) {
  if (stats_.entries == 0) {
    stats = stats_;
    error = "no dictionary entries";
    return -1;
  }
  // The menu: what the book is, where its data comes from and its licence,
  // how to search it, and a few sample searches that refer to their entries.
  Text menu;
  menu.narrow_ascii("EDICT 和英辞典 (" + std::to_string(stats_.entries) + " 項目)")
      .line_break()
      .line_break();
  // Lines short enough for an 80-column screen.
  auto lines = [&menu](std::initializer_list<const char*> texts) {
    for (const char* t : texts) menu.narrow_ascii(t).line_break();
  };
  // The EDRDG and its licence are named only when the header line says the
  // file is theirs: a user's own file in the same form is not.
  bool edrdg = false;
  for (const std::string& line : header_) {
    if (line.find("EDRDG") != std::string::npos ||
        line.find("Electronic Dictionary Research") != std::string::npos)
      edrdg = true;
  }
  if (edrdg) {
    lines({"The Japanese-English dictionary EDICT of the Electronic Dictionary",
           "Research and Development Group (EDRDG), written into this book by dicbook",
           "from an EDICT file:"});
  } else {
    lines({"A Japanese-English dictionary, written into this book by dicbook from a",
           header_.empty() ? "file in the EDICT form." : "file in the EDICT form:"});
  }
  for (const std::string& line : header_) {
    menu.narrow_ascii("  ");
    put_eucjp(menu, line, stats_, &gaiji_);
    menu.line_break();
  }
  if (edrdg) {
    lines({"Licence: the EDRDG's licence, Creative Commons Attribution-ShareAlike 4.0",
           "(CC BY-SA 4.0); see http://www.edrdg.org/edrdg/licence.html"});
  }
  lines({"", "Search: type a reading in kana (みず), a headword (水), an English word",
         "(water), or +water for a word anywhere in the glosses; みず* finds the",
         "readings that begin so; several words on one line must all match.", ""});
  menu.narrow_ascii("Samples:").line_break();
  // The samples the file holds (by headword and reading); else its first
  // entries.
  struct Sample {
    const char* query;
    const char* headword;
    const char* reading;
  };
  static const Sample kSamples[] = {{"water", "水", "みず"},
                                    {"eat", "食べる", "たべる"},
                                    {"ねこ", "猫", "ねこ"},
                                    {"行く", "行く", "いく"},
                                    {"book", "本", "ほん"}};
  const std::vector<uint8_t>& jis_ = keys_->jis;
  auto put_reference = [&menu, &jis_](const Record& r) {
    menu.begin_reference();
    menu.bytes(std::vector<uint8_t>(jis_.begin() + r.reading,
                                    jis_.begin() + r.reading + r.reading_length));
    if (r.headword_length) {
      menu.chars("【");
      menu.bytes(std::vector<uint8_t>(jis_.begin() + r.headword,
                                      jis_.begin() + r.headword + r.headword_length));
      menu.chars("】");
    }
    menu.end_reference(r.position).line_break();
  };
  auto same = [&jis_](uint32_t at, uint16_t length, const std::vector<uint8_t>& want) {
    return length == want.size() && std::equal(want.begin(), want.end(), jis_.begin() + at);
  };
  size_t samples = 0;
  for (const Sample& sample : kSamples) {
    const std::vector<uint8_t> headword = jis_string(sample.headword),
                               reading = jis_string(sample.reading);
    for (const Record& r : keys_->records) {
      if (!same(r.headword, r.headword_length, headword) ||
          !same(r.reading, r.reading_length, reading))
        continue;
      menu.narrow_ascii(std::string("  ") + sample.query + "  ");
      put_reference(r);
      ++samples;
      break;
    }
  }
  for (size_t i = 0; samples == 0 && i < std::min(kMenuSamples, stats_.entries); ++i) {
    menu.narrow_ascii("  ");
    put_reference(keys_->records[i]);
  }
  book_.set_menu(menu);

  Text copyright;
  for (const std::string& line : header_) {
    put_eucjp(copyright, line, stats_, &gaiji_);
    copyright.line_break();
  }
  if (!header_.empty()) copyright.line_break();
  copyright.narrow_ascii("This book was written from an EDICT file by dicbook.").line_break();
  book_.set_copyright(copyright);

  using KeyList = std::vector<std::vector<uint8_t>>;
  using RankList = std::vector<uint8_t>;
  auto reading = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    keys.emplace_back(d.jis.begin() + r.reading, d.jis.begin() + r.reading + r.reading_length);
    ranks.push_back(r.rank);
  };
  // The headword: the kanji form, or the kana of a word written in kana.
  auto headword = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    if (r.headword_length)
      keys.emplace_back(d.jis.begin() + r.headword, d.jis.begin() + r.headword + r.headword_length);
    else
      keys.emplace_back(d.jis.begin() + r.reading, d.jis.begin() + r.reading + r.reading_length);
    ranks.push_back(r.rank);
  };
  // The headword, and for one with kanji, the first or last one to
  // kMaxAffix characters that hold a kanji: a prefix or suffix search on
  // these keys finds the compounds of a word (日本 under 日本語, 駅 under
  // 新宿駅) in order of commonness, after the word itself (each search
  // lists an entry once).
  auto affixes = [](bool prefixes) {
    return [prefixes](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
      const bool has_headword = r.headword_length != 0;
      const uint8_t* word = d.jis.data() + (has_headword ? r.headword : r.reading);
      const size_t n = (has_headword ? r.headword_length : r.reading_length) / 2;
      keys.emplace_back(word, word + 2 * n);
      ranks.push_back(static_cast<uint8_t>(r.rank / 2));
      if (!has_headword) return;
      for (size_t k = 1; k < n && k <= kMaxAffix; ++k) {
        const uint8_t* from = prefixes ? word : word + 2 * (n - k);
        bool kanji_in = false;
        for (size_t i = 0; i < k; ++i) kanji_in = kanji_in || from[2 * i] >= 0x30;
        if (!kanji_in) continue;
        keys.emplace_back(from, from + 2 * k);
        ranks.push_back(static_cast<uint8_t>(128 + r.compound_rank / 2));
      }
    };
  };
  auto kanji = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    if (!all_kanji(d.jis.data() + r.headword, r.headword_length)) return;
    keys.emplace_back(d.jis.begin() + r.headword, d.jis.begin() + r.headword + r.headword_length);
    ranks.push_back(r.rank);
  };
  auto english = [](const Keys& d, const Record& r, KeyList& keys, RankList& ranks) {
    const char* p = d.words.data() + r.words;
    for (uint16_t i = 0; i < r.word_count; ++i) {
      const std::string_view w(p);
      keys.push_back(jis_string(w.substr(1)));
      ranks.push_back(static_cast<uint8_t>(static_cast<uint8_t>(w[0]) - 1));
      p += w.size() + 1;
    }
  };
  auto alphabet = [english, headword](const Keys& d, const Record& r, KeyList& keys,
                                      RankList& ranks) {
    english(d, r, keys, ranks);
    if (r.latin_headword) headword(d, r, keys, ranks);
  };
  // The exact and prefix indexes of a kind fold the same keys alike: sorted
  // once for both.
  const auto readings = std::make_shared<SortedKeys>(), letters = std::make_shared<SortedKeys>();
  add_keys(reading, 0x30, kStyle, PageForm::variable, readings);
  add_keys(reading, 0x90, kStyle, PageForm::variable, readings);
  add_keys(reading, 0x70, kSuffixStyle, PageForm::variable);
  add_keys(headword, 0x60, kStyle, PageForm::variable);
  add_keys(affixes(true), 0x91, kStyle, PageForm::variable);
  add_keys(affixes(false), 0x71, kSuffixStyle, PageForm::variable);
  add_keys(kanji, 0x50, kStyle, PageForm::variable);
  add_keys(alphabet, 0x40, kStyle, PageForm::variable, letters);
  add_keys(alphabet, 0x92, kStyle, PageForm::variable, letters);
  add_keys(english, 0x80, kStyle, PageForm::word_grouped);
  stats = stats_;
  return 0;
}

int add_edict_to_book(std::string_view edict, Book& book, EdictStats& stats, std::string& error,
                      EdictGaiji* gaiji) {
  // The encoding, from the first 64 KiB that hold anything but ASCII (as
  // dicbook edict reads a file).
  size_t first = 0;
  while (first < edict.size() && static_cast<uint8_t>(edict[first]) < 0x80) ++first;
  // Goes back to the start of the 64 KiB block with the first byte that is not ASCII: 70000 gives
  // 65536. Only ASCII lies between the two, so the sample does not begin inside a character.
  const size_t from = first < edict.size() ? first - first % 65536 : 0;
  EdictBookWriter writer(book, edict_is_utf8(edict.substr(from, 65536)));
  while (!edict.empty()) {
    const size_t nl = edict.find('\n');
    writer.add_line(edict.substr(0, nl));
    // A last line without a newline is taken whole, and the text is then used up.
    edict.remove_prefix(nl == std::string_view::npos ? edict.size() : nl + 1);
  }
  const int result = writer.finish(stats, error);
  // Taken after finish(), since the header lines may have added characters.
  if (gaiji) *gaiji = writer.gaiji();
  return result;
}

// The result points into raw or into *converted, so both must outlive its use. An empty result
// means a blank line, and the byte order mark is dropped on the first line only.
std::string_view dictionary_line(std::string_view raw, size_t line_no, bool utf8,
                                 size_t* substituted, std::string* converted) {
  if (line_no == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  if (raw.find_first_not_of(" \t\r") == std::string_view::npos) return {};
  if (!utf8) return raw;
  *converted = utf8_to_eucjp(raw, substituted);
  return *converted;
}

// Reads blocks until one holds a byte that is not ASCII and judges by that block. A file that is
// empty or ASCII throughout gives false. The file is rewound, so reading starts over from its
// beginning.
bool file_is_utf8(std::FILE* in) {
  std::string sample;
  for (std::string chunk(65536, '\0');;) {
    chunk.resize(std::fread(chunk.data(), 1, 65536, in));
    if (chunk.empty()) break;
    sample = chunk;
    bool ascii = true;
    for (char c : chunk) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (!ascii) break;
    // The read above cut the string to the bytes it got, and the next read needs the full room
    // again.
    chunk.resize(65536);
  }
  std::rewind(in);
  return edict_is_utf8(sample);
}

int for_each_line(std::FILE* in, const std::function<void(std::string_view)>& each) {
  char* line = nullptr;
  size_t capacity = 0;
  try {
    ssize_t n;
    while ((n = getline(&line, &capacity, in)) >= 0) {
      std::string_view l(line, static_cast<size_t>(n));
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      each(l);
    }
  } catch (...) {
    const int error_number = errno;  // for the caller's message
    std::free(line);
    errno = error_number;
    throw;
  }
  std::free(line);
  return std::ferror(in) ? 1 : 0;
}

int read_edict_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error,
                    Progress* progress, const WordCosts* costs, EdictGaiji* gaiji,
                    const PriorityCodes* codes) {
  EdictBookWriter writer(book, file_is_utf8(in), costs, codes);
  writer.set_progress(progress);
  struct stat st;
  const off_t size = fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
  if (for_each_line(in, [&](std::string_view l) {
        writer.add_line(l);
        if (progress && progress->due())
          progress->draw(size > 0 ? "reading the dictionary " +
                                        std::to_string(ftello(in) * 100 / size) + "%"
                                  : "reading the dictionary");
      }))
    return 1;
  const int result = writer.finish(stats, error);
  if (gaiji) *gaiji = writer.gaiji();
  return result;
}

}  // namespace authoring
