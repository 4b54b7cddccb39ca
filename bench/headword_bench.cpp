// Headwords found: exact searches of random EDICT headwords in a book of the
// whole EDICT, each counted found when a hit's first line holds the headword.
//
//   headword_bench EDICT BOOK [COUNT]
//
// EDICT is an EDICT file (EUC-JP, e.g. /usr/share/edict/edict); BOOK a book
// made of all of it (FreePWING: tests/freepwing_edict/build.sh OUT EDICT all,
// about four minutes; dicbook: dicbook edict EDICT BOOK). COUNT (10000)
// headwords are drawn with a fixed seed from the lines that hold no JIS X
// 0212 character (which FreePWING leaves out) and whose headword can be typed
// as one keyword (no separator, marker or wildcard). Each is searched as it
// is seen (full-width), and those with Latin letters also in ASCII, in upper
// case and in lower case. Reported: the count found of each, with the first
// misses.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "control/session.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "search/index_search.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"
#include "text/body_text.h"

namespace {

// The session the benchmark reads in.
std::unique_ptr<dic::Session> current_session;
dic::Session& session() {
  if (!current_session) current_session = std::make_unique<dic::Session>();
  return *current_session;
}

using Jis = std::vector<uint16_t>;

// The JIS codes of an EUC-JP headword; empty when it holds anything but JIS
// X 0208 or cannot be typed as one keyword.
Jis typeable_headword(const std::string& euc) {
  Jis w;
  if (euc.empty() || euc.size() % 2 || euc.size() > 160) return {};
  for (size_t i = 0; i < euc.size(); i += 2) {
    const int hi = static_cast<unsigned char>(euc[i]) - 0x80,
              lo = static_cast<unsigned char>(euc[i + 1]) - 0x80;
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E) return {};
    const uint16_t c = static_cast<uint16_t>(hi << 8 | lo);
    // Separators, markers, wildcards, the colon of a number prefix and ‾.
    if (c == 0x2121 || c == 0x2161 || c == 0x215C || c == 0x2177 || c == 0x2176 || c == 0x2141 ||
        c == 0x2127 || c == 0x213E)
      return {};
    w.push_back(c);
  }
  return w;
}

std::string sjis_of(const Jis& w) {
  std::string out;
  for (uint16_t c : w) {
    const int hi = c >> 8, lo = c & 0xFF;
    out += static_cast<char>((hi - 0x21) / 2 + (hi <= 0x5E ? 0x81 : 0xC1));
    out += static_cast<char>((hi & 1) ? lo + 0x1F + (lo >= 0x60 ? 1 : 0) : lo + 0x7E);
  }
  return out;
}

bool is_letter(uint16_t c) { return (c >= 0x2341 && c <= 0x235A) || (c >= 0x2361 && c <= 0x237A); }

// The headword typed in ASCII (its letters and digits), or with its letters
// in one case (1 upper, 2 lower).
std::string ascii_of(const Jis& w) {
  std::string out;
  for (uint16_t c : w)
    out += (is_letter(c) || (c >= 0x2330 && c <= 0x2339))
               ? std::string(1, static_cast<char>(c & 0x7F))
               : sjis_of({c});
  return out;
}
Jis in_case(Jis w, int which) {
  for (uint16_t& c : w)
    if (is_letter(c)) c = static_cast<uint16_t>(which == 1 ? (c & ~0x20) : (c | 0x20));
  return w;
}

// True when the search finds an entry whose first line holds the headword.
bool found(const std::string& typed, const std::string& headword_sjis) {
  const int n = dic::search_line(session().search, typed.c_str()).count;
  if (n <= 0 || session().search.index_search.ambiguous) return false;
  const std::vector<dic::Hit> hits(session().search.index_search.hit_list,
                                   session().search.index_search.hit_list + n);
  for (const dic::Hit& h : hits) {
    char line[400];
    if (dic::begin_entry_text(session().display, h.block, h.offset) != 0) continue;
    while (dic::fill_line(session().display, line, 390, sizeof line)) {
      std::string first = line;
      while (!first.empty() && (first.back() == '\n' || first.back() == ' ')) first.pop_back();
      if (first.empty()) continue;
      if (first.find(headword_sjis) != std::string::npos) return true;
      break;
    }
  }
  return false;
}

struct Tally {
  const char* what;
  int tried = 0, found = 0;
  std::vector<std::string> misses;  // UTF-8
  void count(bool ok, const std::string& typed) {
    ++tried;
    if (ok) {
      ++found;
    } else if (misses.size() < 20) {
      misses.push_back(platform::sjis_to_utf8(typed));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: headword_bench EDICT BOOK [COUNT]\n");
    return 2;
  }
  const int count = argc > 3 ? std::atoi(argv[3]) : 10000;
  std::vector<Jis> headwords;
  {
    std::ifstream in(argv[1], std::ios::binary);
    std::string s;
    while (std::getline(in, s)) {
      const size_t space = s.find(' ');
      if (space == std::string::npos || s.compare(0, 2, "\xA1\xA9") == 0) continue;
      if (s.find('\x8f') != std::string::npos) continue;
      Jis w = typeable_headword(s.substr(0, space));
      if (!w.empty()) headwords.push_back(std::move(w));
    }
  }
  if (headwords.empty()) {
    std::fprintf(stderr, "headword_bench: no headwords in %s\n", argv[1]);
    return 1;
  }
  dic::sector_cache_init(session().book);
  if (dic::open_source(session().book, false, argv[2]) != 0 ||
      dic::load_index_table(session().search) != 0) {
    std::fprintf(stderr, "headword_bench: cannot open the book %s\n", argv[2]);
    return 1;
  }
  std::mt19937 rng(20261221);
  Tally seen{"as seen", 0, 0, {}}, ascii{"in ASCII", 0, 0, {}}, upper{"upper case", 0, 0, {}},
      lower{"lower case", 0, 0, {}};
  int with_letters = 0;
  platform::CapturedOutput quiet;
  platform::begin_capture(&quiet);
  for (int i = 0; i < count; ++i) {
    const Jis& w = headwords[rng() % headwords.size()];
    const std::string sjis = sjis_of(w);
    seen.count(found(sjis, sjis), sjis);
    bool letters = false;
    for (uint16_t c : w) letters = letters || is_letter(c);
    if (!letters) continue;
    ++with_letters;
    ascii.count(found(ascii_of(w), sjis), ascii_of(w));
    upper.count(found(sjis_of(in_case(w, 1)), sjis), sjis_of(in_case(w, 1)));
    lower.count(found(sjis_of(in_case(w, 2)), sjis), sjis_of(in_case(w, 2)));
  }
  platform::end_capture();
  std::printf("%zu typeable headwords in %s; %d drawn, %d of them with Latin letters\n",
              headwords.size(), argv[1], count, with_letters);
  for (const Tally* t : {&seen, &ascii, &upper, &lower}) {
    std::printf("  %-10s found %d/%d\n", t->what, t->found, t->tried);
    for (const std::string& m : t->misses) std::printf("    missed %s\n", m.c_str());
  }
  return 0;
}
