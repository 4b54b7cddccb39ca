/*
 * Checks the DICT protocol byte for byte, with no socket and no real book. Most tests pass request
 * text through answer(), which feeds it to a DictConnection and collects the output, and compare
 * the result with the exact reply expected. FakeBooks stands behind the connection and serves a
 * small fixed word list, so every headword and count in the expected replies follows from that
 * list. Tests that look at connection state, at how much was read or at input arriving in pieces
 * drive dict_feed themselves, while banner, text formatting and word splitting are checked by
 * direct calls.
 */
#include "server/dict_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dic {
namespace {

// Two books of a few words: "water" in both, "dog" in the first; headwords
// "dog", "dot", "water", ".dot" (a line that needs dot-stuffing).
class FakeBooks : public DictBooks {
 public:
  const std::vector<DictDatabase>& databases() override { return dbs; }
  // Finds exact headwords by a linear scan and notes each word asked for, hit or miss. The
  // three-line body ends in ".dot", so a DEFINE reply that shows "..dot" proves the dot-stuffing.
  // The cap holds for one call on one database; a total over several databases is up to the
  // caller.
  std::vector<DictDefinition> define(size_t database, const std::string& word,
                                     size_t cap) override {
    defines.push_back(word);
    std::vector<DictDefinition> out;
    for (const auto& [db, head] : words)
      if (db == database && head == word && out.size() < cap)
        out.push_back({head, {head, "(n) " + head + " in " + dbs[db].name, ".dot"}});
    return out;
  }
  std::vector<std::string> match(size_t database, DictStrategy strategy, const std::string& word,
                                 size_t cap) override {
    std::vector<std::string> out;
    for (const auto& [db, head] : words) {
      if (db != database || out.size() >= cap) continue;
      // rfind with position 0 can match at the start alone, which makes it a prefix test. The
      // suffix branch must compare sizes first: for "water" against "dog", 3 - 5 would wrap to a
      // huge position and compare would throw. For "ter" in "water" it compares from position 2.
      // The remaining strategies, word and deinflect included, fall through to equality here.
      bool hit = strategy == DictStrategy::prefix ? head.rfind(word, 0) == 0
                 : strategy == DictStrategy::suffix
                     ? head.size() >= word.size() &&
                           head.compare(head.size() - word.size(), word.size(), word) == 0
                     : head == word;
      if (hit) out.push_back(head);
    }
    return out;
  }
  // The second line begins with a dot so that SHOW INFO has to stuff it as well. The index is not
  // checked, so the number must be that of an existing database.
  std::vector<std::string> info(size_t database) override {
    return {"Copyright of " + dbs[database].title, ".hidden"};
  }

  // The quotes in the second title force the protocol to escape them in SHOW DB and in the 151
  // lines.
  std::vector<DictDatabase> dbs = {{"first", "First Book"}, {"second", "Second \"B\""}};
  // The number is an index into dbs. "water" is in both books, which separates "*" (both answer)
  // from "!" (the first book with a hit answers); "水" is in the second alone, so "!" has to move
  // past a book without a hit.
  std::vector<std::pair<size_t, std::string>> words = {
      {0, "dog"}, {0, "dot"}, {0, "water"}, {1, "water"}, {1, "水"}};
  // Words passed to define, in order of the calls. An empty list shows that no DEFINE got as far
  // as the books.
  std::vector<std::string> defines;
};

// Feeds the input as a server does: the output taken after each stop.
std::string answer(FakeBooks& books, const std::string& input, DictLimits limits = {}) {
  DictConnection c(books, limits);
  std::string out;
  std::string_view rest = input;
  // dict_feed may stop before the end of its input, so it is called again with what is left. The
  // bound turns a feed that makes no progress into a failed comparison instead of a hang.
  for (int i = 0; i < 100000 && !rest.empty() && !c.closed; ++i) {
    rest.remove_prefix(dict_feed(c, rest));
    out += c.output;
    // Stands for sending. Without it the output would stay at or above kDictOutputHigh once it got
    // there, and the mark could no longer pace the reading.
    c.output.clear();
  }
  return out + c.output;
}

// Both members are C strings, so an input with a NUL in it would be cut short here; that case has
// its own test with an explicit length.
struct Case {
  const char* input;
  const char* output;
};

TEST(DictProtocol, AnswersEveryCommand) {
  const Case cases[] = {
      {"SHOW DB\r\n",
       "110 2 databases present\r\nfirst \"First Book\"\r\nsecond \"Second \\\"B\\\"\"\r\n.\r\n"
       "250 ok\r\n"},
      {"show databases\n",
       "110 2 databases present\r\nfirst \"First Book\"\r\nsecond \"Second \\\"B\\\"\"\r\n.\r\n"
       "250 ok\r\n"},
      {"SHOW STRAT\r\n",
       "111 5 strategies available\r\nexact \"Match headwords exactly\"\r\n"
       "prefix \"Match prefixes\"\r\nsuffix \"Match suffixes\"\r\n"
       "word \"Match any word of the entries (the English words of the glosses)\"\r\n"
       "deinflect \"Match the dictionary form of an inflected Japanese word\"\r\n.\r\n250 ok\r\n"},
      {"DEFINE first dog\r\n",
       "150 1 definitions retrieved\r\n151 \"dog\" first \"First Book\"\r\ndog\r\n"
       "(n) dog in first\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DEFINE * water\r\n",
       "150 2 definitions retrieved\r\n151 \"water\" first \"First Book\"\r\nwater\r\n"
       "(n) water in first\r\n..dot\r\n.\r\n151 \"water\" second \"Second \\\"B\\\"\"\r\nwater\r\n"
       "(n) water in second\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DEFINE ! water\r\n",
       "150 1 definitions retrieved\r\n151 \"water\" first \"First Book\"\r\nwater\r\n"
       "(n) water in first\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DEFINE ! 水\r\n",
       "150 1 definitions retrieved\r\n151 \"水\" second \"Second \\\"B\\\"\"\r\n水\r\n"
       "(n) 水 in second\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DEFINE first cat\r\n", "552 no match\r\n"},
      {"DEFINE third dog\r\n", "550 invalid database, use \"SHOW DB\" for list of databases\r\n"},
      {"DEFINE first\r\n", "501 syntax error, illegal parameters\r\n"},
      {"MATCH first prefix do\r\n",
       "152 2 matches found\r\nfirst \"dog\"\r\nfirst \"dot\"\r\n.\r\n250 ok\r\n"},
      {"MATCH * . wa\r\n",
       "152 2 matches found\r\nfirst \"water\"\r\nsecond \"water\"\r\n.\r\n250 ok\r\n"},
      {"MATCH ! suffix ter\r\n", "152 1 matches found\r\nfirst \"water\"\r\n.\r\n250 ok\r\n"},
      {"MATCH first EXACT dog\r\n", "152 1 matches found\r\nfirst \"dog\"\r\n.\r\n250 ok\r\n"},
      {"MATCH first soundex dog\r\n",
       "551 invalid strategy, use \"SHOW STRAT\" for a list of strategies\r\n"},
      {"MATCH nowhere prefix dog\r\n",
       "550 invalid database, use \"SHOW DB\" for list of databases\r\n"},
      {"MATCH first prefix zz\r\n", "552 no match\r\n"},
      {"MATCH first prefix\r\n", "501 syntax error, illegal parameters\r\n"},
      {"SHOW INFO first\r\n",
       "112 database information follows\r\nCopyright of First Book\r\n..hidden\r\n.\r\n250 "
       "ok\r\n"},
      {"SHOW INFO *\r\n", "550 invalid database, use \"SHOW DB\" for list of databases\r\n"},
      {"SHOW INFO\r\n", "501 syntax error, illegal parameters\r\n"},
      {"SHOW NOTHING\r\n", "501 syntax error, illegal parameters\r\n"},
      {"SHOW\r\n", "501 syntax error, illegal parameters\r\n"},
      {"CLIENT dict 1.12\r\n", "250 ok\r\n"},
      {"STATUS\r\n", "210 status [queries/commands = 0/1]\r\n"},
      {"QUIT\r\n", "221 bye\r\n"},
      {"OPTION MIME\r\n", "250 ok - using MIME headers\r\n"},
      {"OPTION COLOR\r\n", "501 syntax error, illegal parameters\r\n"},
      {"AUTH user secret\r\n", "502 command not implemented\r\n"},
      {"SASLAUTH PLAIN\r\n", "502 command not implemented\r\n"},
      {"FROBNICATE\r\n", "500 syntax error, command not recognized\r\n"},
      {"\r\n", "500 syntax error, command not recognized\r\n"},
      {"   \r\n", "500 syntax error, command not recognized\r\n"},
      // Quotes, escapes and case as the RFC reads them.
      {"define first \"dog\"\r\n",
       "150 1 definitions retrieved\r\n151 \"dog\" first \"First Book\"\r\ndog\r\n"
       "(n) dog in first\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DeFiNe 'first' d\\og\r\n",
       "150 1 definitions retrieved\r\n151 \"dog\" first \"First Book\"\r\ndog\r\n"
       "(n) dog in first\r\n..dot\r\n.\r\n250 ok\r\n"},
      {"DEFINE first \"dog\r\n", "501 syntax error, illegal parameters\r\n"},
      {"DEFINE first dog\\\r\n", "501 syntax error, illegal parameters\r\n"},
      // Words that are not UTF-8 text, and NUL.
      {"DEFINE first \xff\xfe\r\n", "501 syntax error, illegal parameters\r\n"},
      {"DEFINE first \xe6\xb0\r\n", "501 syntax error, illegal parameters\r\n"},
      {"DEFINE first \"d\x01og\"\r\n", "501 syntax error, illegal parameters\r\n"},
      // DEL and a C1 control (U+009B, a terminal's control sequence start),
      // which the log line would show.
      {"DEFINE first \"d\x7fog\"\r\n", "501 syntax error, illegal parameters\r\n"},
      {"DEFINE first \"d\xc2\x9b"
       "31mog\"\r\n",
       "501 syntax error, illegal parameters\r\n"},
  };
  for (const Case& c : cases) {
    // New books and a new connection for each case keep the cases independent. STATUS therefore
    // reports 0/1: no queries, and one command, which is STATUS itself.
    FakeBooks books;
    EXPECT_EQ(answer(books, c.input), c.output) << c.input;
  }
}

TEST(DictProtocol, NulInALineIsNotACommand) {
  FakeBooks books;
  // The length is needed because the literal holds a NUL: 18 bytes for the DEFINE line with its
  // CRLF and 8 for STATUS make 26. The refused line still counts as a command, hence 0/2.
  EXPECT_EQ(answer(books, std::string("DEFINE first d\0g\r\nSTATUS\r\n", 26)),
            "500 syntax error, command not recognized\r\n"
            "210 status [queries/commands = 0/2]\r\n");
  EXPECT_TRUE(books.defines.empty());
}

TEST(DictProtocol, BannerHasCapabilitiesAndMessageId) {
  FakeBooks books;
  DictConnection c(books, {});
  c.server_name = "dic 0.23";
  c.msg_id = "<1.2@dic>";
  // The name and msg-id must be set before this call, since it writes the banner into the output
  // at once.
  dict_open(c);
  EXPECT_EQ(c.output, "220 dic 0.23 <mime> <1.2@dic>\r\n");
}

TEST(DictProtocol, MimeHeaderBeforeEachText) {
  FakeBooks books;
  // The empty line at the end separates the header from the text. In the replies below it follows
  // the 151 or 152 status line, and it is repeated for each definition, not sent once per command.
  const std::string header =
      "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\n";
  EXPECT_EQ(answer(books, "OPTION MIME\r\nDEFINE * water\r\nMATCH first exact dog\r\n"),
            "250 ok - using MIME headers\r\n150 2 definitions retrieved\r\n"
            "151 \"water\" first \"First Book\"\r\n" +
                header + "water\r\n(n) water in first\r\n..dot\r\n.\r\n" +
                "151 \"water\" second \"Second \\\"B\\\"\"\r\n" + header +
                "water\r\n(n) water in second\r\n..dot\r\n.\r\n250 ok\r\n" +
                "152 1 matches found\r\n" + header + "first \"dog\"\r\n.\r\n250 ok\r\n");
}

TEST(DictProtocol, QuitEndsTheReadingOfTheInput) {
  FakeBooks books;
  DictConnection c(books, {});
  // One call holds both commands, so the connection itself must leave the DEFINE behind QUIT
  // unanswered.
  dict_feed(c, "QUIT\r\nDEFINE first dog\r\n");
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(c.output, "221 bye\r\n");
  EXPECT_TRUE(books.defines.empty());
}

// Pipelined commands, fed whole, byte by byte and in odd pieces, are
// answered in order, none lost.
TEST(DictProtocol, PipelinedCommandsAnsweredInOrder) {
  FakeBooks books;
  std::string input, expected;
  for (int i = 0; i < 1000; ++i) {
    switch (i % 3) {
      case 0:
        input += "DEFINE first dog\r\n";
        expected +=
            "150 1 definitions retrieved\r\n151 \"dog\" first \"First Book\"\r\ndog\r\n"
            "(n) dog in first\r\n..dot\r\n.\r\n250 ok\r\n";
        break;
      case 1:
        // Ends in a bare LF, so both kinds of line end are mixed within one stream.
        input += "MATCH second prefix wa\n";
        expected += "152 1 matches found\r\nsecond \"water\"\r\n.\r\n250 ok\r\n";
        break;
      default:
        input += "DEFINE first cat\r\n";
        expected += "552 no match\r\n";
        break;
    }
  }
  EXPECT_EQ(answer(books, input), expected);
  for (size_t piece : {1, 7, 1000}) {
    // One connection lasts over all pieces of a given size, so an unfinished line has to survive
    // between calls. With pieces of 1 byte even CR and LF arrive separately.
    DictConnection c(books, {});
    std::string got;
    for (size_t at = 0; at < input.size(); at += piece) {
      std::string_view rest = std::string_view(input).substr(at, piece);
      for (int i = 0; i < 1000 && !rest.empty(); ++i) {
        rest.remove_prefix(dict_feed(c, rest));
        got += c.output;
        c.output.clear();
      }
    }
    EXPECT_EQ(got, expected) << piece;
  }
}

// Feeding stops once the answers waiting pass the mark; the rest is read
// after they are sent.
TEST(DictProtocol, StopsReadingWhileMuchIsUnsent) {
  FakeBooks books;
  std::string input;
  for (int i = 0; i < 5000; ++i) input += "SHOW DB\r\n";
  DictConnection c(books, {});
  // A SHOW DB reply here is 79 bytes, so the mark of 65536 is passed by the 830th reply, at 65570
  // bytes, after 7470 of the 45000 input bytes.
  size_t read = dict_feed(c, input);
  EXPECT_LT(read, input.size());
  EXPECT_GE(c.output.size(), kDictOutputHigh);
  EXPECT_LT(c.output.size(), kDictOutputHigh + 1024);
  // Each command is 9 bytes with its CRLF, so a remainder of 0 means reading stopped between two
  // commands, not inside one.
  EXPECT_EQ(read % 9, 0u);
}

TEST(DictProtocol, LineLengthLimits) {
  FakeBooks books;
  // 1022 bytes and CRLF is the longest line taken.
  std::string longest = "CLIENT " + std::string(1022 - 7, 'x');
  EXPECT_EQ(answer(books, longest + "\r\nSTATUS\r\n"),
            "250 ok\r\n210 status [queries/commands = 0/2]\r\n");
  // One byte more makes 1025 with the CRLF. The overlong line is answered but not counted, so
  // STATUS gives 0/1 where the line that just fits gave 0/2.
  EXPECT_EQ(answer(books, longest + "y\r\nSTATUS\r\n"),
            "500 line too long\r\n210 status [queries/commands = 0/1]\r\n");
  // Far beyond, fed in pieces: answered once, then the next command.
  {
    DictConnection c(books, {});
    // 100000 bytes without a line end: far past the line limit, yet below kDictDropLimit, so the
    // connection must stay open.
    for (int i = 0; i < 100; ++i) dict_feed(c, std::string(1000, 'z'));
    dict_feed(c, "\r\nSTATUS\r\n");
    EXPECT_FALSE(c.closed);
    EXPECT_EQ(c.output, "500 line too long\r\n210 status [queries/commands = 0/1]\r\n");
    // Capacity is checked rather than size because a cleared string may keep its memory; the
    // dropped bytes must not have been gathered at all.
    EXPECT_LE(c.pending.capacity(), 4096u);
  }
  // A megabyte without a line end closes the connection, keeping nothing.
  {
    DictConnection c(books, {});
    std::string chunk(64 * 1024, 'z');
    // Sixteen chunks of 65536 bytes reach the limit of 1048576, so the connection should close
    // before the loop's bound of 20.
    for (int i = 0; i < 20 && !c.closed; ++i) dict_feed(c, chunk);
    EXPECT_TRUE(c.closed);
    EXPECT_EQ(c.output, "500 line too long, closing\r\n");
    EXPECT_LE(c.pending.capacity(), 4096u);
  }
}

TEST(DictProtocol, CapsOnMatchesDefinitionsAndQueries) {
  FakeBooks books;
  DictLimits limits;
  limits.max_matches = 1;
  limits.max_definitions = 1;
  limits.max_queries = 2;
  // "water" is in both books, so a single result for "*" shows that the caps span all databases of
  // one command. SHOW DB uses up no query. The second MATCH would be the third query: it gets 420
  // and the connection closes, leaving STATUS unanswered.
  EXPECT_EQ(answer(books,
                   "MATCH * prefix wa\r\nDEFINE * water\r\nSHOW DB\r\nMATCH first exact dog\r\n"
                   "STATUS\r\n",
                   limits),
            "152 1 matches found\r\nfirst \"water\"\r\n.\r\n250 ok\r\n"
            "150 1 definitions retrieved\r\n151 \"water\" first \"First Book\"\r\nwater\r\n"
            "(n) water in first\r\n..dot\r\n.\r\n250 ok\r\n"
            "110 2 databases present\r\nfirst \"First Book\"\r\nsecond \"Second \\\"B\\\"\"\r\n"
            ".\r\n250 ok\r\n420 query limit reached, closing\r\n");
}

TEST(DictProtocol, NoDatabases) {
  FakeBooks books;
  books.dbs.clear();
  // Cleared along with dbs, because the words refer to it by index and define would otherwise read
  // a name from an empty list.
  books.words.clear();
  // With no databases "*" is still a valid name, so DEFINE answers 552 and not 550.
  EXPECT_EQ(answer(books, "SHOW DB\r\nDEFINE * dog\r\n"),
            "554 no databases present\r\n552 no match\r\n");
}

TEST(DictProtocol, TextLinesDotStuffedAndWrapped) {
  std::string out;
  // 600 three-byte characters: wrapped within the limit, never inside one.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "水";
  // The last text holds a lone CR, which must come out as a space so that it cannot be taken for
  // part of a line end.
  dict_append_text(out, {".", "..x", "plain", wide, "a\rb"});
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find("\r\n", at);
    // Must stop the test here: npos + 2 wraps round to 1, and the loop would start over without
    // end.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  // Five texts, one of them wrapped into two lines, and the closing "." make seven. A wrong count
  // ends the test before the indexing below.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "..");
  EXPECT_EQ(lines[1], "...x");
  EXPECT_EQ(lines[2], "plain");
  // Joined again, the two parts must give the 1800 bytes back, with nothing lost or added at the
  // break. With 998 bytes of room before the CRLF, the first part can hold at most 332 characters,
  // or 996 bytes.
  EXPECT_EQ(lines[3] + lines[4], wide);
  EXPECT_LE(lines[3].size() + 2, kDictTextLineLimit);
  EXPECT_EQ(lines[3].size() % 3, 0u);
  EXPECT_EQ(lines[5], "a b");
  EXPECT_EQ(lines[6], ".");
}

TEST(DictProtocol, SplitsWords) {
  struct SplitCase {
    const char* line;
    bool ok;
    std::vector<std::string> words;
  };
  // Quoting does not end a word, so 'it''s' joins into its, while an empty pair of quotes still
  // yields an empty word.
  const SplitCase cases[] = {
      {"DEFINE db word", true, {"DEFINE", "db", "word"}},
      {"  DEFINE\tdb   word  ", true, {"DEFINE", "db", "word"}},
      {"MATCH db . \"two words\"", true, {"MATCH", "db", ".", "two words"}},
      {"MATCH db . 'it''s'", true, {"MATCH", "db", ".", "its"}},
      {"MATCH db . \"say \\\"hi\\\"\"", true, {"MATCH", "db", ".", "say \"hi\""}},
      {"MATCH db . a\\ b", true, {"MATCH", "db", ".", "a b"}},
      {"MATCH db . \"\"", true, {"MATCH", "db", ".", ""}},
      {"MATCH db . \"open", false, {}},
      {"x\\", false, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> words;
    EXPECT_EQ(dict_split(c.line, words), c.ok) << c.line;
    // After a failed split the contents of words are left unchecked; callers should go by the
    // return value.
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    }
  }
}

}  // namespace
}  // namespace dic
