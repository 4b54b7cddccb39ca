// Morphological analysis of Japanese words through MeCab (the IPA
// dictionary's base-form field), when the build found it. MeCab works in
// UTF-8; these calls take and give Shift-JIS, converted here at the seam.
//
// Setting DICMECAB=off in the environment turns the analysis off for the
// run (the search then falls back to its own ending rules), so that both
// paths can be tried with one binary.
#ifndef DIC_PLATFORM_MORPHOLOGY_H_
#define DIC_PLATFORM_MORPHOLOGY_H_

#include <string>
#include <vector>

namespace platform {

// One morpheme of an analysed word, in Shift-JIS.
struct Morpheme {
  std::string surface;         // the characters of the word it covers
  std::string part_of_speech;  // the first feature field (動詞, 形容詞, 助動詞, ...)
  std::string subclass;        // the second (自立, 非自立, 接尾, ...)
  std::string conjugation;     // the fifth (五段・カ行イ音便, 一段, サ変・スル, ...)
  std::string base_form;       // the dictionary form, or the surface where it has none
};

// True when dic was built with MeCab.
bool morphology_built_in();

// Splits a Shift-JIS word into its morphemes. False, leaving out empty, when
// MeCab is not built in, is turned off by DICMECAB=off, cannot start (no
// dictionary), or the word has no Shift-JIS-to-UTF-8 form.
bool analyse_morphemes(const std::string& sjis, std::vector<Morpheme>* out);

}  // namespace platform

#endif  // DIC_PLATFORM_MORPHOLOGY_H_
