// Japanese words typed in romaji, read into hiragana: Hepburn (shi, chi,
// tsu, fu, ji, sha), Kunrei and Nihon-shiki (si, ti, tu, hu, zi, sya, di,
// du); a doubled consonant or tch as っ; n before a consonant, at the end or
// written n' as ん (m before b, p and m too, as in shimbun); long vowels as
// typed (ou, oo, uu, ei) or oh before a consonant or at the end (satoh:
// さとう); - as ー (ko-hi-: こーひー).
#ifndef DIC_CODEC_ROMAJI_H_
#define DIC_CODEC_ROMAJI_H_

#include <string>
#include <string_view>

namespace codec {

// The hiragana (U+3041 to U+3094) and ー (U+30FC) that the ASCII text reads
// as, letters in either case; empty when it is not romaji: empty, another
// character than a letter, ' and -, or letters that make no syllable (the
// English "nekton" has kt).
std::u32string romaji_to_kana(std::string_view ascii);

}  // namespace codec

#endif  // DIC_CODEC_ROMAJI_H_
