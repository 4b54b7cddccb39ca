#include "codec/romaji.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

TEST(Romaji, ReadsHepburnKunreiAndTheirSpellings) {
  struct Case {
    const char* typed;
    const char32_t* kana;
  };
  const Case cases[] = {
      // Hepburn, and Kunrei for the same words.
      {"neko", U"ねこ"},
      {"mizu", U"みず"},
      {"taberu", U"たべる"},
      {"sushi", U"すし"},
      {"susi", U"すし"},
      {"chikatetsu", U"ちかてつ"},
      {"tikatetu", U"ちかてつ"},
      {"fuji", U"ふじ"},
      {"huzi", U"ふじ"},
      {"shashin", U"しゃしん"},
      {"syasin", U"しゃしん"},
      {"jisho", U"じしょ"},
      {"zisyo", U"じしょ"},
      {"jya", U"じゃ"},
      {"ocha", U"おちゃ"},
      {"otya", U"おちゃ"},
      {"hanabi", U"はなび"},
      {"wo", U"を"},
      {"hanaji", U"はなじ"},
      {"hanadi", U"はなぢ"},
      {"tsukue", U"つくえ"},
      {"tuduku", U"つづく"},
      // Doubled consonants and tch.
      {"kitte", U"きって"},
      {"gakkou", U"がっこう"},
      {"matcha", U"まっちゃ"},
      {"maccha", U"まっちゃ"},
      {"zasshi", U"ざっし"},
      // ん: before a consonant, at the end, n', nn; m before b, p, m.
      {"hon", U"ほん"},
      {"honn", U"ほん"},
      {"kanji", U"かんじ"},
      {"konnichiwa", U"こんにちわ"},
      {"kin'en", U"きんえん"},
      {"kinen", U"きねん"},
      {"kon'ya", U"こんや"},
      {"konya", U"こにゃ"},
      {"shimbun", U"しんぶん"},
      {"sempai", U"せんぱい"},
      {"ninja", U"にんじゃ"},
      // Long vowels as typed, oh, and the long mark.
      {"toukyou", U"とうきょう"},
      {"tookyoo", U"とおきょお"},
      {"satoh", U"さとう"},
      {"ohta", U"おうた"},
      {"ohayou", U"おはよう"},
      {"sensei", U"せんせい"},
      {"ko-hi-", U"こーひー"},
      // Letters in either case; foreign sounds.
      {"Tokyo", U"ときょ"},
      {"NEKO", U"ねこ"},
      {"fairu", U"ふぁいる"},
      {"pa-thi-", U"ぱーてぃー"},
      {"vaiorin", U"ゔぁいおりん"},
  };
  for (const Case& c : cases) EXPECT_EQ(romaji_to_kana(c.typed), c.kana) << c.typed;
}

// What is not romaji reads as nothing: English words whose letters make no
// syllable, other characters, nothing but marks.
TEST(Romaji, RefusesWhatIsNotRomaji) {
  for (const char* typed : {"", "nekton", "recieve", "qqqxyzzy", "cat", "dog", "street", "l", "x",
                            "k", "neko1", "neko cat", "ねこ", "'", "-", "'-'", "tsk", "\xA4\xCD"})
    EXPECT_EQ(romaji_to_kana(typed), U"") << typed;
}

}  // namespace
}  // namespace codec
