// How common a word is, from JMdict's priority codes as the dictd database
// converted from JMdict carries them (Debian's dict-freedict-jpn-eng:
// /usr/share/dictd/freedict-jpn-eng.dict.dz and its .index). Each entry of
// that database starts with a line of its written forms and then its
// readings, each after its codes in brackets and before its pronunciation
// between slashes:
//    [ichi1]  [news1]  [nf10]  明白 /.../,  [ichi1]  [news1]  [nf10] めいはく /.../
// The codes: news1/news2 (the first and second 12,000 words of a newspaper
// word count), ichi1/ichi2, spec1/spec2, gai1/gai2 (loanwords), and nfXX, the
// set of 500 words of that count the word is in (nf01 the commonest).
#ifndef DIC_AUTHORING_PRIORITY_CODES_H_
#define DIC_AUTHORING_PRIORITY_CODES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace authoring {

// The commonness level of one set of codes: 0 for none; 1-24 for a common
// word (news1, ichi1, spec1, gai1 or nf01-nf24: nfXX itself when given, else
// 12); 25-48 for one with only the second codes (nfXX when given, else 36).
// A lower level is a commoner word.
uint8_t priority_level(const std::vector<std::string_view>& codes);
constexpr uint8_t kLastCommonLevel = 24;
// The level of a pair the database holds without codes (a rarer spelling or
// reading of its entry).
constexpr uint8_t kUncodedLevel = 49;
inline bool is_common_level(uint8_t level) { return level >= 1 && level <= kLastCommonLevel; }

// The levels of the written form and reading pairs of the database, looked
// up by an EDICT line's kanji and kana (EUC-JP).
class PriorityCodes {
 public:
  // Reads the database (its .dict or .dict.dz file; the .index beside it
  // names where its entries start). False with a message when either cannot
  // be read or holds no entry.
  bool load(const std::string& dict_path, std::string& error);
  // Adds the first line of one entry (UTF-8).
  void add_forms_line(std::string_view line);
  // The level of a word written so and read so (EUC-JP; kanji empty for a
  // word written in kana): the written form's codes, the reading's where
  // both have codes and the reading's level is the higher, one step down
  // to the second level when the entry gives codes to readings other than
  // this one only; for a word in kana, the reading's. kUncodedLevel when
  // the pair has no codes, 0 when the database lacks it. The lowest over
  // the entries that hold the pair.
  uint8_t level(std::string_view kanji, std::string_view kana) const;
  // True when the pair is common and its written form (or, for a word in
  // kana, its reading) is ichi1: a word of the basic vocabulary list rather
  // than one common only in newspapers (食べる, not 喫する).
  bool basic(std::string_view kanji, std::string_view kana) const;
  bool empty() const { return levels_.empty(); }
  size_t size() const { return levels_.size(); }

 private:
  static uint64_t key(std::string_view kanji, std::string_view kana);
  void put(std::string_view kanji, std::string_view kana, uint8_t level, bool basic);
  std::unordered_map<uint64_t, uint8_t> levels_;
};

}  // namespace authoring

#endif  // DIC_AUTHORING_PRIORITY_CODES_H_
