// The DICT protocol of one connection (see dict_protocol.h).
#include "server/dict_protocol.h"

#include <algorithm>

#include "codec/utf8.h"

namespace dic {

namespace {

// The empty line at its end closes the header; without it a client would read the text itself as
// header lines.
constexpr const char* kMimeHeader =
    "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 8bit\r\n\r\n";

// The order must follow the values of DictStrategy: strategy_of casts an index of this table to
// the enum, and the log line, SHOW SERVER and HELP index it by the enum. kStrategyTexts runs
// parallel. The names stay in lower case, because strategy_of lowers the client's word before
// comparing.
const char* const kStrategyNames[] = {"exact", "prefix", "suffix", "word", "deinflect"};
const char* const kStrategyTexts[] = {
    "Match headwords exactly",
    "Match prefixes",
    "Match suffixes",
    "Match any word of the entries (the English words of the glosses)",
    "Match the dictionary form of an inflected Japanese word",
};
constexpr size_t kStrategyCount = sizeof kStrategyNames / sizeof kStrategyNames[0];

// Changes ASCII letters only, so the bytes of UTF-8 characters pass unaltered whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only appends to the connection's output; the line must come without its CRLF.
void reply(DictConnection& c, std::string_view line) {
  c.output.append(line);
  c.output.append("\r\n");
}

// A word as a quoted string of the protocol.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Both characters would otherwise end or alter the string when read back by rules such as
    // dict_split's: a"b goes out as "a\"b".
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '"';
  return out;
}

// Belongs between a status line and the closing 250. The MIME header bypasses dict_append_text,
// which would turn its line ends into spaces.
void text(DictConnection& c, const std::vector<std::string>& lines) {
  if (c.mime) c.output.append(kMimeHeader);
  dict_append_text(c.output, lines);
}

// The databases a name stands for: one, all ("*"), or all to be tried in
// turn until one answers ("!"). false when the name is none of them.
bool databases_of(DictConnection& c, const std::string& name, std::vector<size_t>& numbers,
                  bool& first_only) {
  const std::vector<DictDatabase>& all = c.books.databases();
  numbers.clear();
  first_only = name == "!";
  // With no databases at all this still succeeds with an empty list, so that a query then ends in
  // 552 and not in 550.
  if (name == "*" || name == "!") {
    for (size_t i = 0; i < all.size(); ++i) numbers.push_back(i);
    return true;
  }
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name) {
      numbers.push_back(i);
      return true;
    }
  return false;
}

bool strategy_of(const std::string& name, DictStrategy& strategy) {
  if (name == ".") {
    strategy = kDefaultStrategy;
    return true;
  }
  std::string l = lower(name);
  for (size_t i = 0; i < kStrategyCount; ++i)
    if (l == kStrategyNames[i]) {
      strategy = static_cast<DictStrategy>(i);
      return true;
    }
  return false;
}

// Counts a query and tells whether it may run. It is called after the argument checks, so a
// malformed command uses up nothing. A maximum of 0 means no limit; with a maximum of 2 the third
// query gets 420 and closes the connection.
bool query_allowed(DictConnection& c) {
  if (c.limits.max_queries != 0 && c.queries >= c.limits.max_queries) {
    reply(c, "420 query limit reached, closing");
    c.closed = true;
    return false;
  }
  ++c.queries;
  return true;
}

// Writes one line such as DEFINE * "cat" 2, with the strategy after the database for MATCH. The
// callers have passed the word through dict_word_ok, so it holds no line break that could split
// the entry.
void log_query(DictConnection& c, std::string_view command, const std::string& database,
               const std::string& strategy, const std::string& word, size_t found) {
  if (!c.log) return;
  std::string line = std::string(command) + " " + database;
  if (!strategy.empty()) line.append(" ").append(strategy);
  line.append(" ").append(quoted(word)).append(" ").append(std::to_string(found));
  c.log(line);
}

void do_define(DictConnection& c, const std::vector<std::string>& w) {
  if (w.size() != 3) return reply(c, "501 syntax error, illegal parameters");
  std::vector<size_t> numbers;
  bool first_only;
  if (!databases_of(c, w[1], numbers, first_only))
    return reply(c, "550 invalid database, use \"SHOW DB\" for list of databases");
  if (!dict_word_ok(w[2])) return reply(c, "501 syntax error, illegal parameters");
  if (!query_allowed(c)) return;
  const std::vector<DictDatabase>& all = c.books.databases();
  // Collected from all the databases before anything is sent, because the 150 line must state the
  // count first.
  std::vector<std::pair<size_t, DictDefinition>> found;
  for (size_t n : numbers) {
    if (found.size() >= c.limits.max_definitions) break;
    // Asks only for what the limit leaves: with a limit of 10 and 7 found, for 3. The check above
    // keeps this unsigned subtraction from wrapping.
    for (DictDefinition& d : c.books.define(n, w[2], c.limits.max_definitions - found.size()))
      found.emplace_back(n, std::move(d));
    if (first_only && !found.empty()) break;
  }
  // Comes before the test for an empty result, so that misses are logged too, with 0.
  log_query(c, "DEFINE", w[1], "", w[2], found.size());
  if (found.empty()) return reply(c, "552 no match");
  reply(c, "150 " + std::to_string(found.size()) + " definitions retrieved");
  // Each definition has its own 151 line and its own dot-terminated text; a single 250 closes them
  // all.
  for (const auto& [n, d] : found) {
    reply(c, "151 " + quoted(d.headword) + " " + all[n].name + " " + quoted(all[n].title));
    text(c, d.lines);
  }
  reply(c, "250 ok");
}

void do_match(DictConnection& c, const std::vector<std::string>& w) {
  if (w.size() != 4) return reply(c, "501 syntax error, illegal parameters");
  std::vector<size_t> numbers;
  bool first_only;
  if (!databases_of(c, w[1], numbers, first_only))
    return reply(c, "550 invalid database, use \"SHOW DB\" for list of databases");
  DictStrategy strategy;
  if (!strategy_of(w[2], strategy))
    return reply(c, "551 invalid strategy, use \"SHOW STRAT\" for a list of strategies");
  if (!dict_word_ok(w[3])) return reply(c, "501 syntax error, illegal parameters");
  if (!query_allowed(c)) return;
  const std::vector<DictDatabase>& all = c.books.databases();
  std::vector<std::string> lines;
  for (size_t n : numbers) {
    if (lines.size() >= c.limits.max_matches) break;
    // Lets "!" see whether this database added a line, which ends the search there.
    size_t before = lines.size();
    for (const std::string& h :
         c.books.match(n, strategy, w[3], c.limits.max_matches - lines.size()))
      lines.push_back(all[n].name + " " + quoted(h));
    if (first_only && lines.size() > before) break;
  }
  // Logs the name from the table, not the client's spelling: "." appears as the default strategy's
  // name.
  log_query(c, "MATCH", w[1], kStrategyNames[static_cast<size_t>(strategy)], w[3], lines.size());
  if (lines.empty()) return reply(c, "552 no match");
  reply(c, "152 " + std::to_string(lines.size()) + " matches found");
  text(c, lines);
  reply(c, "250 ok");
}

void do_show(DictConnection& c, const std::vector<std::string>& w) {
  if (w.size() < 2) return reply(c, "501 syntax error, illegal parameters");
  std::string what = lower(w[1]);
  const std::vector<DictDatabase>& all = c.books.databases();
  if ((what == "db" || what == "databases") && w.size() == 2) {
    if (all.empty()) return reply(c, "554 no databases present");
    reply(c, "110 " + std::to_string(all.size()) + " databases present");
    std::vector<std::string> lines;
    for (const DictDatabase& d : all) lines.push_back(d.name + " " + quoted(d.title));
    text(c, lines);
    return reply(c, "250 ok");
  }
  if ((what == "strat" || what == "strategies") && w.size() == 2) {
    reply(c, "111 " + std::to_string(kStrategyCount) + " strategies available");
    std::vector<std::string> lines;
    for (size_t i = 0; i < kStrategyCount; ++i)
      lines.push_back(std::string(kStrategyNames[i]) + " " + quoted(kStrategyTexts[i]));
    text(c, lines);
    return reply(c, "250 ok");
  }
  if (what == "info" && w.size() == 3) {
    std::vector<size_t> numbers;
    bool first_only;
    // The two wildcards are refused because the reply describes a single database. After this
    // check numbers holds exactly one entry, which makes numbers[0] valid.
    if (w[2] == "*" || w[2] == "!" || !databases_of(c, w[2], numbers, first_only))
      return reply(c, "550 invalid database, use \"SHOW DB\" for list of databases");
    reply(c, "112 database information follows");
    std::vector<std::string> lines = c.books.info(numbers[0]);
    // A book without information of its own answers with its title, so the text is not empty.
    if (lines.empty()) lines.push_back(all[numbers[0]].title);
    text(c, lines);
    return reply(c, "250 ok");
  }
  if (what == "server" && w.size() == 2) {
    reply(c, "114 server information follows");
    std::vector<std::string> lines = {
        c.server_name,
        std::string("default strategy: ") + kStrategyNames[static_cast<size_t>(kDefaultStrategy)],
        std::to_string(all.size()) + " databases"};
    if (!c.server_info.empty()) lines.push_back(c.server_info);
    text(c, lines);
    return reply(c, "250 ok");
  }
  reply(c, "501 syntax error, illegal parameters");
}

void do_help(DictConnection& c) {
  reply(c, "113 help text follows");
  text(c, {
              "DEFINE database word         -- look up word in database",
              "MATCH database strategy word -- match word in database using strategy",
              "SHOW DB                      -- list all accessible databases",
              "SHOW DATABASES               -- list all accessible databases",
              "SHOW STRAT                   -- list available matching strategies",
              "SHOW STRATEGIES              -- list available matching strategies",
              "SHOW INFO database           -- provide information about the database",
              "SHOW SERVER                  -- provide site-specific information",
              "OPTION MIME                  -- use MIME headers",
              "CLIENT info                  -- identify client to server",
              "STATUS                       -- display timing information",
              "HELP                         -- display this help information",
              "QUIT                         -- terminate connection",
              "",
              "database \"*\" searches every database, \"!\" the first that has a match;",
              std::string("strategy \".\" is ") +
                  kStrategyNames[static_cast<size_t>(kDefaultStrategy)] + ".",
          });
  reply(c, "250 ok");
}

}  // namespace

// Accepts an empty word. A length of 0 from the reader means no character could be read; refusing
// it also keeps the loop from standing still, as remove_prefix(0) would.
bool dict_word_ok(std::string_view word) {
  while (!word.empty()) {
    const codec::Utf8Char ch = codec::read_utf8_char(word);
    // C0 and C1 controls and DEL: none belongs in a word, and the log
    // line shows the word.
    if (ch.length == 0 || ch.ch < 0x20 || (ch.ch >= 0x7f && ch.ch < 0xa0)) return false;
    word.remove_prefix(ch.length);
  }
  return true;
}

// Splits at spaces and tabs outside quotes. Quotes may open in the middle of a word: a"b c"d is
// the one word ab cd. On false, for an open quote or a final backslash, words may hold the part
// already split.
bool dict_split(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    // Holds the quote character that is open, or 0. Only the same character closes it, so an
    // apostrophe inside double quotes is plain text.
    char quote = 0;
    while (i < line.size()) {
      char ch = line[i];
      // Tested before the quotes, so that an escaped quote neither opens nor closes anything,
      // inside a quoted string as well as outside.
      if (ch == '\\') {
        if (i + 1 >= line.size()) return false;
        word += line[i + 1];
        i += 2;
        continue;
      }
      if (quote) {
        if (ch == quote)
          quote = 0;
        else
          word += ch;
      } else if (ch == '"' || ch == '\'') {
        quote = ch;
      } else if (ch == ' ' || ch == '\t') {
        break;
      } else {
        word += ch;
      }
      ++i;
    }
    if (quote) return false;
    // A pair of quotes with nothing between them still yields a word, the empty one.
    words.push_back(std::move(word));
  }
  return true;
}

void dict_append_text(std::string& output, const std::vector<std::string>& lines) {
  for (const std::string& whole : lines) {
    std::string_view rest = whole;
    // The test comes last so that an empty line is still sent, as a bare CRLF.
    do {
      // Cut at a character boundary, leaving room for a stuffed dot and CRLF.
      constexpr size_t kPiece = kDictTextLineLimit - 3;
      size_t cut = std::min(rest.size(), kPiece);
      if (cut < rest.size())
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
      // Reached with 0 when the bytes looked at are all continuation bytes, which is not valid
      // UTF-8. Cutting at full length then keeps the loop moving; for an empty line it stays 0.
      if (cut == 0) cut = std::min(rest.size(), kPiece);
      std::string_view piece = rest.substr(0, cut);
      rest.remove_prefix(cut);
      // Checked for each piece, since each becomes a line of its own. A line of "." goes out as
      // "..", and is not taken for the end of the text.
      if (!piece.empty() && piece[0] == '.') output += '.';
      const size_t from = output.size();
      output.append(piece);
      // A line break within the text would start a line that has had no dot check. One byte
      // replaces one byte, so the length limit still holds.
      for (size_t i = from; i < output.size(); ++i)
        if (output[i] == '\r' || output[i] == '\n') output[i] = ' ';
      output += "\r\n";
    } while (!rest.empty());
  }
  output += ".\r\n";
}

void dict_open(DictConnection& connection) {
  reply(connection, "220 " + connection.server_name + " <mime> " + connection.msg_id);
}

void dict_command(DictConnection& c, std::string_view line) {
  // Counts every line that gets here, including unknown commands and the STATUS that reports the
  // number.
  ++c.commands;
  if (line.find('\0') != std::string_view::npos)
    return reply(c, "500 syntax error, command not recognized");
  std::vector<std::string> w;
  if (!dict_split(line, w)) return reply(c, "501 syntax error, illegal parameters");
  if (w.empty()) return reply(c, "500 syntax error, command not recognized");
  std::string command = lower(w[0]);
  if (command == "define") return do_define(c, w);
  if (command == "match") return do_match(c, w);
  if (command == "show") return do_show(c, w);
  if (command == "client") {
    c.client.clear();
    // Rejoins the words with single spaces, so the client's quotes and runs of spaces are gone.
    for (size_t i = 1; i < w.size(); ++i) c.client += (i > 1 ? " " : "") + w[i];
    return reply(c, "250 ok");
  }
  if (command == "status")
    return reply(c, "210 status [queries/commands = " + std::to_string(c.queries) + "/" +
                        std::to_string(c.commands) + "]");
  if (command == "help") return do_help(c);
  if (command == "quit") {
    reply(c, "221 bye");
    c.closed = true;
    return;
  }
  if (command == "option") {
    if (w.size() == 2 && lower(w[1]) == "mime") {
      c.mime = true;
      return reply(c, "250 ok - using MIME headers");
    }
    return reply(c, "501 syntax error, illegal parameters");
  }
  if (command == "auth" || command == "saslauth" || command == "saslresp")
    return reply(c, "502 command not implemented");
  reply(c, "500 syntax error, command not recognized");
}

// Takes bytes in whatever portions they arrive and runs each completed line; an unfinished one
// waits in pending for the next call. Returns how many bytes were used, which is fewer than given
// when the connection closes or the output reaches kDictOutputHigh. The caller has to offer the
// remainder again once output has drained.
size_t dict_feed(DictConnection& c, std::string_view bytes) {
  const size_t size = bytes.size();
  while (!bytes.empty() && !c.closed && c.output.size() < kDictOutputHigh) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // Bytes of a line beyond the limit are counted, not kept.
    if (c.dropped == 0 && c.pending.size() + piece.size() <= kDictLineLimit) {
      c.pending.append(piece);
    } else {
      // From here to the line's end dropped is nonzero, which sends all later pieces of this line
      // here too. The total includes what pending held.
      c.dropped += c.pending.size() + piece.size();
      c.pending.clear();
      if (c.dropped >= kDictDropLimit) {
        reply(c, "500 line too long, closing");
        c.closed = true;
        break;
      }
    }
    if (end == std::string_view::npos) break;
    // The end of an overlong line has arrived: one reply for the whole line, and the next starts
    // afresh.
    if (c.dropped != 0) {
      c.dropped = 0;
      reply(c, "500 line too long");
      continue;
    }
    std::string line;
    // Empties pending before the command runs, ready for the next line.
    line.swap(c.pending);
    // A line ended by LF alone is accepted too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The limit counts the line end: 1022 bytes of command and CRLF.
    if (line.size() > kDictLineLimit - 2) {
      // Still needed after the check on pending, which counts the CR but not the LF: 1023 bytes
      // and a CR fit there, yet exceed 1022 here.
      reply(c, "500 line too long");
      continue;
    }
    dict_command(c, line);
  }
  return size - bytes.size();
}

}  // namespace dic
