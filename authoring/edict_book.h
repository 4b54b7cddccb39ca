// Books from EDICT dictionaries: one entry a line,
//   KANJI [KANA] /gloss 1/gloss 2/.../
// or, for words written in kana alone,
//   KANA /gloss 1/.../
// in EUC-JP (the classic form) or UTF-8, told apart by their bytes. The first
// line of an EDICT file is a header comment of the same form whose head is a
// row of ？ (its "glosses" are the file's title, copyright and date).
//
// The book is searchable: the readings in the kana indexes (exact 30h,
// prefix 90h, suffix 70h), the headwords in the notation indexes (exact 60h,
// prefix 91h, suffix 71h: a headword with kanji also under its first and
// last characters, so that 日本* and *駅 find compounds) and, when they are
// all kanji, the kanji index
// (50h), the English words of the glosses, and the headwords written in
// letters alone (ＣＤ, ＤＶＤ－ＲＯＭ, which dic searches as alphabet keys), in
// the exact and prefix alphabet indexes (40h, 92h), and the English words in
// the word index (80h, word-grouped pages: one group a word). Keys fold
// as a dictionary user types: katakana as hiragana, lower-case letters as
// upper case, the marks ’ － ・ dropped, small kana as full-size ones, ー as
// the vowel before it (kept as ー in the suffix indexes, whose keys are
// reversed); voiced and semi-voiced kana stay apart.
#ifndef DIC_AUTHORING_EDICT_BOOK_H_
#define DIC_AUTHORING_EDICT_BOOK_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/progress.h"

namespace authoring {

class PriorityCodes;

// One line of an EDICT file, its parts still in EUC-JP.
struct EdictEntry {
  std::string kanji;  // empty for a word written in kana alone
  std::string kana;
  std::vector<std::string> glosses;  // without the empty ones, "(P)" and "EntL..."
  bool popular = false;              // a "(P)" gloss was given
};

// Splits one line (without its line end); false when it is not an entry.
bool parse_edict_line(std::string_view line, EdictEntry& entry);

// JIS X 0208 string of EUC-JP text: two-byte characters as they are, ASCII
// and half-width katakana widened as jis_of_byte() does; a JIS X 0212
// character or a broken sequence becomes 〓 and counts in substituted.
std::vector<uint8_t> eucjp_to_jis(std::string_view eucjp, size_t* substituted = nullptr);

struct EdictStats {
  size_t entries = 0;
  size_t skipped = 0;             // lines that are not entries
  size_t first_skipped_line = 0;  // 1-based; 0 when none was skipped
  size_t substituted = 0;  // characters written as 〓 (broken ones; gaiji when the codes ran out)
  size_t gaiji = 0;        // characters written as gaiji
  bool utf8 = false;       // the text was read as UTF-8
};

// True when a sample of an EDICT file (its start) is UTF-8: a byte-order
// mark, or non-ASCII bytes that are all valid UTF-8 (codec::read_utf8_char;
// a character cut at the end of the sample counts as valid). EUC-JP text is not: its
// two-byte characters start with a byte that UTF-8 uses for continuations or
// are followed by bytes that do not continue.
bool edict_is_utf8(std::string_view sample);

// A line of a dictionary file as the writers read it: the byte-order mark of
// line 1 dropped, UTF-8 turned into EUC-JP (in converted, counting the
// characters substituted); empty for a blank line.
std::string_view dictionary_line(std::string_view raw, size_t line_no, bool utf8,
                                 size_t* substituted, std::string* converted);

// True when the first 64 KiB of a file that hold anything but ASCII are
// UTF-8 (edict_is_utf8); the file is rewound.
bool file_is_utf8(std::FILE* in);

// Calls each with every line of the file, without its line end. Returns 0,
// or 1 when reading failed. What each throws goes on, errno kept.
int for_each_line(std::FILE* in, const std::function<void(std::string_view)>& each);

// EUC-JP form of a UTF-8 line: ASCII as it is, every other character as its
// JIS X 0208 code (half-width katakana widened), else as its JIS X 0212 code
// (8Fh and two bytes), 〓 for one of neither.
std::string utf8_to_eucjp(std::string_view utf8, size_t* substituted = nullptr);

// The English words of a gloss that the alphabet and word indexes hold: the
// runs of ASCII letters and digits (apostrophes inside a word kept), after
// the leading tags in parentheses or braces such as "(n)" and "{comp}".
std::vector<std::string> gloss_words(std::string_view gloss);

// How often words are used, from the word costs of the IPA dictionary
// (Debian's mecab-ipadic: CSV files in EUC-JP, one word a line,
// "surface,left id,right id,cost,...,reading,pronunciation"); a lower cost is
// a more frequent word. Kept as hashes of surface and reading.
class WordCosts {
 public:
  // Reads every *.csv file of the folder; false when none could be read.
  bool load_folder(const std::string& folder);
  // Adds one CSV line (EUC-JP).
  void add_line(std::string_view line);
  // The lowest cost of the word written so and read so (EUC-JP; katakana
  // and hiragana readings alike), or INT32_MAX when the dictionary lacks it.
  int32_t cost(std::string_view surface, std::string_view reading) const;
  bool empty() const { return costs_.empty(); }

 private:
  static uint64_t key(std::string_view surface, std::string_view reading);
  // Top 48 bits the key, low 16 bits the cost + 32768: the lowest cost of a
  // key sorts first.
  mutable std::vector<uint64_t> costs_;
  mutable bool sorted_ = true;
};

// How an entry ranks among the entries of one key (lower first), from what
// its EDICT line holds, the word costs and JMdict's priority codes when
// given. A word is common when its line has (P) or its codes a common level
// (is_common_level); with codes given, a common word whose own codes say so
// comes before one common by (P) alone (EDICT gives (P) to every spelling of
// a common entry: 云う as 言う), a word with codes before one without, and a
// word of the basic vocabulary (ichi1) before one common only in newspapers.
// Its frequency is its cost, else, for a word the codes count common, their
// level after every word with a cost.
// - for a reading: a reading written in hiragana (a word whose kana is the
//   key) before one in katakana that only folds to it; then common before
//   not; then the codes as above; then the frequency; then more senses
//   before fewer;
// - for an English word: points against the entry, fewest first, for the
//   gloss's place (the word as the whole first gloss, its parenthesised
//   notes and a leading "to", "a", "an" or "the" set aside: 0; a whole
//   later gloss of the first sense: 1 for the second, 2 for the others; of
//   a later sense: 3; within a gloss of the first sense: 6; within any: 8)
//   and for its commonness (a common basic word: 0; common but not basic:
//   4; common by (P) alone where the codes say otherwise: 5; not common: 6;
//   4 more for a sense marked archaic, rare, slang, honorific, humble,
//   polite, a dialect and so on, or a loanword written in katakana), so
//   that commonness outweighs a place or two (話す, whose second gloss is
//   "to speak", before 物申す, whose first it is); then the first gloss
//   before the others; then the frequency and the headword's length.
// - for a compound under the beginning or end of its headword: common before
//   not, then the codes, the frequency and the length.
struct EdictRanks {
  uint8_t reading = 0;   // also the headword's rank
  uint8_t compound = 0;  // among the headwords that begin or end alike: commonest first
  bool common = false;
  // Each English word of the glosses (lower case), once, with its rank.
  std::vector<std::pair<std::string, uint8_t>> words;
};
EdictRanks edict_ranks(const EdictEntry& entry, const WordCosts* costs,
                       const PriorityCodes* codes = nullptr);

// The characters of an EDICT file outside JIS X 0208, each given a gaiji
// code of the book as it is first met: Latin letters with marks (ō, ū, é)
// narrow, from A221h; every other character (rare kanji) wide, from B021h.
// Narrow gaiji stand in the half-width runs of Latin text. (The codes leave
// out A121h-A17Eh, which the sample book's gaiji use, so that one map can
// serve a configuration that names both books.)
constexpr uint16_t kEdictNarrowStart = 0xA221, kEdictWideStart = 0xB021;
struct EdictGaiji {
  std::vector<char32_t> narrow, wide;  // in code order
  // The code of a character, given one if it has none yet; 0 when the codes
  // ran out.
  uint16_t code_of(char32_t c);
  static bool is_narrow(char32_t c);

 private:
  std::vector<std::pair<char32_t, uint16_t>> codes_;
};

// The gaiji mapping file of the book: "A121=ō", one code a line, in UTF-8.
std::string edict_gaiji_map(const EdictGaiji& gaiji);
// The gaiji font of the narrow or wide characters: each glyph from the
// console font where it has one (the 8 x 16 PSF font of the Linux console:
// psf_path), else a box with the character's code point in hexadecimal.
// Empty when there are no such characters.
std::vector<uint8_t> edict_gaiji_font(const EdictGaiji& gaiji, bool wide,
                                      const std::string& psf_path);

// Writes a book from EDICT lines given one by one: each line's entry goes
// to the book at once (a streamed book holds no body text), and only what the
// indexes need is kept until finish().
class EdictBookWriter {
 public:
  // costs and codes, when given, order the entries of one key by frequency
  // too; they must outlive the writer.
  EdictBookWriter(Book& book, bool utf8, const WordCosts* costs = nullptr,
                  const PriorityCodes* codes = nullptr);
  // One line, without its line end.
  void add_line(std::string_view line);
  // Adds the menu, the copyright notice and the index trees. Returns 0, or
  // -1 with a message when no line was an entry.
  int finish(EdictStats& stats, std::string& error);
  // The characters written as gaiji.
  const EdictGaiji& gaiji() const { return gaiji_; }
  // A progress line that the index trees' filling updates (at build time).
  void set_progress(Progress* progress) { progress_ = progress; }

 private:
  struct Record {
    Position position;
    uint32_t reading, headword, words;  // offsets in jis_ and words_
    uint16_t reading_length, headword_length, word_count;
    bool latin_headword;    // written in letters alone: in the alphabet indexes too
    uint8_t rank;           // of the reading and headword keys (EdictRanks)
    uint8_t compound_rank;  // under the beginnings and ends of the headword
  };
  // What the indexes need, kept until the book is built (the trees'
  // fillers share it, so the writer may go first).
  struct Keys {
    std::vector<Record> records;
    std::vector<uint8_t> jis;  // readings and headwords, JIS
    std::string words;         // gloss words, each after a byte of its rank + 1, ended by a NUL
  };
  // Gives a record's keys, each with its rank: the entries of one key are
  // listed by rank (EdictRanks), so that the likeliest come first.
  using KeysOf = std::function<void(const Keys&, const Record&, std::vector<std::vector<uint8_t>>&,
                                    std::vector<uint8_t>&)>;
  // The folded and sorted keys of one tree, kept for the trees after it
  // that fold the same keys alike (the exact and prefix indexes of a kind).
  struct SortedKeys;
  void add_keys(KeysOf keys_of, uint8_t type, const uint8_t style[3], PageForm form,
                std::shared_ptr<SortedKeys> share = nullptr);

  Book& book_;
  bool utf8_;
  const WordCosts* costs_;
  const PriorityCodes* codes_;
  EdictGaiji gaiji_;
  EdictStats stats_;
  size_t line_no_ = 0;
  std::vector<std::string> header_;
  std::shared_ptr<Keys> keys_;
  Progress* progress_ = nullptr;
  int trees_ = 0;  // the trees added so far
};

// Adds one entry per EDICT line to the book (heading kana【kanji】, then each
// gloss on a line of its own, Latin text half-width), a menu that refers to
// a few entries spread over the dictionary, a copyright notice from the
// header line, and the search indexes. Returns 0, or -1 with a message when
// the text holds no entry.
int add_edict_to_book(std::string_view edict, Book& book, EdictStats& stats, std::string& error,
                      EdictGaiji* gaiji = nullptr);

// Reads an EDICT file line by line into a book whose body text goes to its
// stream (Book::stream_body_to), as dicbook edict does: the encoding from
// the first 64 KiB of the file that hold anything but ASCII, then each line
// through an EdictBookWriter, then its finish(). The index trees are left
// to Book::build_to. Returns 0; 1 when reading the file failed; -1 with a
// message when no line was an entry. A failed write throws BookError. A
// progress line, when given, tells how much of the file is read and, while
// the book is built, which tree is being written.
int read_edict_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error,
                    Progress* progress = nullptr, const WordCosts* costs = nullptr,
                    EdictGaiji* gaiji = nullptr, const PriorityCodes* codes = nullptr);

}  // namespace authoring

#endif  // DIC_AUTHORING_EDICT_BOOK_H_
