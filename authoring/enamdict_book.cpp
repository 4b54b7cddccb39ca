#include "authoring/enamdict_book.h"

#include <algorithm>

#include "authoring/edrdg_book.h"

namespace authoring {

namespace {

struct Kind {
  const char* code;
  const char* words;
};
const Kind kKinds[] = {
    {"s", "surname"},      {"p", "place name"},        {"u", "person's name"},
    {"g", "given name"},   {"f", "female given name"}, {"m", "male given name"},
    {"h", "full name"},    {"c", "company"},           {"o", "organisation"},
    {"pr", "product"},     {"st", "station"},          {"wk", "work"},
    {"ch", "character"},   {"dei", "deity"},           {"ev", "event"},
    {"myth", "mythology"},
};

// Matches the whole code, so "p" and "pr" can't be confused whatever the table's order. An unknown
// or empty code gives nullptr, which makes the caller leave its gloss alone.
const char* kind_words(std::string_view code) {
  for (const Kind& k : kKinds)
    if (code == k.code) return k.words;
  return nullptr;
}

// "(p,s) Yamada" as "(place name, surname) Yamada"; the gloss as it is when
// its parentheses hold anything else.
std::string gloss_with_kinds(std::string_view gloss) {
  // The shortest gloss that can hold a code is "(p)", three bytes.
  if (gloss.size() < 3 || gloss[0] != '(') return std::string(gloss);
  const size_t close = gloss.find(')');
  if (close == std::string_view::npos) return std::string(gloss);
  std::string words = "(";
  std::string_view codes = gloss.substr(1, close - 1);
  while (true) {
    const size_t comma = codes.find(',');
    const char* w = kind_words(codes.substr(0, comma));
    // One unknown code discards the words gathered so far, so a gloss is never half translated.
    // "()", "(p,)" and "(p, s)" stay as they are too, as an empty or space-led code is not in the
    // table.
    if (!w) return std::string(gloss);
    if (words.size() > 1) words += ", ";
    words += w;
    if (comma == std::string_view::npos) break;
    codes.remove_prefix(comma + 1);
  }
  // The tail starts at the closing parenthesis, which supplies the one that words lacks.
  return words + std::string(gloss.substr(close));
}

// The menu's examples: the heads of their lines, in UTF-8.
const char* const kSampleHeads[] = {
    "山田 [やまだ]",     "鈴木 [すずき]",           "花子 [はなこ]",
    "東京 [とうきょう]", "新宿駅 [しんじゅくえき]", "夏目漱石 [なつめそうせき]",
};

}  // namespace

std::string enamdict_line(std::string_view line) {
  // The first " /" ends the head, which is copied unchanged; a line without it has no glosses to
  // rewrite.
  const size_t first = line.find(" /");
  if (first == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, first + 2));
  std::string_view rest = line.substr(first + 2);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    out += gloss_with_kinds(rest.substr(0, slash));
    // Without a closing slash the last gloss ends the line, and none is added. With one, rest
    // becomes empty and the loop ends.
    if (slash == std::string_view::npos) break;
    out += '/';
    rest.remove_prefix(slash + 1);
  }
  return out;
}

EnamdictBookWriter::EnamdictBookWriter(Book& book, bool utf8, const WordCosts* costs)
    : book_(book), utf8_(utf8), edict_(book, utf8, costs) {
  for (const char* head : kSampleHeads)
    sample_heads_.push_back(utf8 ? std::string(head) + " /" : utf8_to_eucjp(head) + " /");
}

void EnamdictBookWriter::add_line(std::string_view line) {
  ++line_no_;
  if (line_no_ == 1) {
    std::string_view l = line;
    // Only this local view loses the byte order mark; the line handed to edict_ below keeps it.
    if (l.substr(0, 3) == "\xEF\xBB\xBF") l.remove_prefix(3);
    const std::string euc = utf8_ ? utf8_to_eucjp(l) : std::string(l);
    // The header: a row of ？ (after a full-width space), then its fields.
    const size_t slash = euc.find(" /");
    if ((euc.substr(0, 4) == "\xA1\xA1\xA1\xA9" || euc.substr(0, 2) == "\xA1\xA9") &&
        slash != std::string::npos)
      header_ = euc.substr(slash + 2);
  }
  // Both are read before the line is added: the count shows afterwards whether it became an entry,
  // and the position is where that entry would begin.
  const size_t entries = book_.entry_count();
  const Position at = book_.next_entry_position();
  edict_.add_line(enamdict_line(line));
  if (book_.entry_count() == entries || samples_.size() == sample_heads_.size()) return;
  for (const std::string& head : sample_heads_) {
    if (line.substr(0, head.size()) != head) continue;
    const std::string file_head = head.substr(0, head.size() - 2);  // without " /"
    const std::string euc = utf8_ ? utf8_to_eucjp(file_head) : file_head;
    // Shown as the entry's heading is: kana【kanji】.
    const size_t bracket = euc.find(" [");
    // Skips " [" and drops the final "]". For 山田 [やまだ], 13 bytes in EUC-JP, bracket is 4, so the
    // kana are the 6 bytes from offset 6.
    std::vector<uint8_t> label = eucjp_to_jis(euc.substr(bracket + 2, euc.size() - bracket - 3));
    const std::vector<uint8_t> open = jis_string("【"),
                               kanji = eucjp_to_jis(euc.substr(0, bracket)),
                               close = jis_string("】");
    for (const auto* part : {&open, &kanji, &close})
      label.insert(label.end(), part->begin(), part->end());
    // Keeps the first entry of each head; samples_ thus follows the file's order, not that of
    // kSampleHeads.
    if (std::none_of(samples_.begin(), samples_.end(),
                     [&label](const auto& s) { return s.first == label; }))
      samples_.emplace_back(label, at);
  }
}

int EnamdictBookWriter::finish(EdictStats& stats, std::string& error) {
  if (edict_.finish(stats, error)) return -1;
  EdrdgMenu menu;
  menu.title = "ENAMDICT 日本人名・地名辞典 (" + std::to_string(stats.entries) + " 項目)";
  menu.about = {
      "Japanese proper names: surnames, given names, places, stations, companies,",
      "works and people, each with its reading, its kanji, its romanised form and",
      "the kind of name (surname, place name, female given name, ...).",
  };
  menu.source = {"ENAMDICT of the Electronic Dictionary Research and Development",
                 "Group (EDRDG), Debian package enamdict."};
  menu.searching = {
      "a reading in kana (やまだ, or *だ for the readings",
      "that end so), the name in kanji (山田, 山*) or its romanised form (yamada).",
      "One name may have many readings, and one reading many names.",
  };
  menu.samples = samples_;
  book_.set_menu(menu.text());
  book_.set_copyright(edrdg_copyright(header_, "an ENAMDICT file", stats.substituted));
  return 0;
}

int read_enamdict_file(std::FILE* in, Book& book, EdictStats& stats, std::string& error,
                       const WordCosts* costs) {
  EnamdictBookWriter writer(book, file_is_utf8(in), costs);
  if (for_each_line(in, [&writer](std::string_view l) { writer.add_line(l); })) return 1;
  return writer.finish(stats, error);
}

}  // namespace authoring
