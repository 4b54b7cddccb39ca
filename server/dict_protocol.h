// The DICT protocol (RFC 2229) of one connection, apart from sockets and
// books: bytes in, answers out. A connection is fed what the client sent and
// appends its answers to `output`; the books behind it are asked through
// DictBooks, so the protocol is tested with books of its own.
//
// Lines end with CRLF (a bare LF is taken too); a command line may hold 1024
// bytes with its line end. A longer one is answered 500 and dropped; one that
// reaches kDictDropLimit bytes without a line end closes the connection, so
// that nothing is buffered without bound. Pipelined commands are answered in
// order, each whole before the next is read.
#ifndef DIC_SERVER_DICT_PROTOCOL_H_
#define DIC_SERVER_DICT_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dic {

enum class DictStrategy : uint8_t { exact, prefix, suffix, word, deinflect };

// The strategy "." stands for.
constexpr DictStrategy kDefaultStrategy = DictStrategy::prefix;

struct DictDatabase {
  std::string name;   // a short name without spaces or quotes
  std::string title;  // UTF-8
};

struct DictDefinition {
  std::string headword;            // UTF-8
  std::vector<std::string> lines;  // UTF-8, without line ends
};

// The books a connection answers from. Words arrive in valid UTF-8 without
// control characters.
class DictBooks {
 public:
  virtual ~DictBooks() = default;
  virtual const std::vector<DictDatabase>& databases() = 0;
  // The entries of database number `database` that the word names (as
  // DEFINE finds them: the word, else its dictionary form), at most `cap`.
  virtual std::vector<DictDefinition> define(size_t database, const std::string& word,
                                             size_t cap) = 0;
  // The headwords that the strategy finds, each once, at most `cap`.
  virtual std::vector<std::string> match(size_t database, DictStrategy strategy,
                                         const std::string& word, size_t cap) = 0;
  // The book's information (its copyright notice), lines in UTF-8.
  virtual std::vector<std::string> info(size_t database) = 0;
};

constexpr size_t kDictLineLimit = 1024;         // with CRLF, the RFC's
constexpr size_t kDictDropLimit = 1024 * 1024;  // an overlong line closes here
constexpr size_t kDictTextLineLimit = 1000;     // text lines are wrapped to this

struct DictLimits {
  size_t max_matches = 1000;     // per MATCH
  size_t max_definitions = 100;  // per DEFINE
  size_t max_queries = 0;        // per connection, 0: no limit
};

struct DictConnection {
  DictConnection(DictBooks& dict_books, DictLimits dict_limits)
      : books(dict_books), limits(dict_limits) {}

  DictBooks& books;
  DictLimits limits;
  std::string server_name = "dic";  // in the banner and SHOW SERVER
  std::string server_info;          // more lines of SHOW SERVER
  std::string msg_id;               // "<...>" of the banner
  std::string output;               // answers not yet sent
  bool closed = false;              // QUIT, a limit, or the overlong line: send output, close
  bool mime = false;                // OPTION MIME given
  std::string client;               // CLIENT's text
  size_t queries = 0;               // DEFINE and MATCH answered
  size_t commands = 0;
  // Called after each DEFINE and MATCH with a line to log (no address).
  std::function<void(const std::string&)> log;

  std::string pending;  // the line being read
  size_t dropped = 0;   // bytes of an overlong line dropped so far
};

// Appends the banner: "220 NAME <mime> <msg-id>".
void dict_open(DictConnection& connection);

// Answers waiting to be sent past which dict_feed stops reading, so that
// pipelined commands are answered as they are sent rather than all in memory.
constexpr size_t kDictOutputHigh = 64 * 1024;

// Reads the bytes: answers each whole line in order. Stops after the command
// that brings the output to kDictOutputHigh, and at QUIT or a closing limit
// (the rest is then dropped). Returns the bytes read; the caller sends the
// output and feeds the rest.
size_t dict_feed(DictConnection& connection, std::string_view bytes);

// Answers the command line (without its line end).
void dict_command(DictConnection& connection, std::string_view line);

// Splits a command line into words: spaces and tabs separate, "..." and
// '...' quote, a backslash takes the next byte as it is. false on an
// unclosed quote or a trailing backslash.
bool dict_split(std::string_view line, std::vector<std::string>& words);

// Appends a text: each line dot-stuffed, wrapped to kDictTextLineLimit bytes
// at a character boundary, with CRLF; then the "." line.
void dict_append_text(std::string& output, const std::vector<std::string>& lines);

// Whether the bytes are valid UTF-8 without NUL or other control codes.
bool dict_word_ok(std::string_view word);

}  // namespace dic

#endif  // DIC_SERVER_DICT_PROTOCOL_H_
