// The full-text index file: SQLite FTS5 with our tokenizer, the cache folder
// and the book identity.
#include "platform/fulltext_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/fulltext_tokens.h"
#include "codec/utf8.h"

#ifdef DIC_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace platform {
namespace {

uint64_t fnv1a(const void* data, size_t size, uint64_t hash = 1469598103934665603ull) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

// The bytes of the book hashed into its identity.
constexpr size_t kIdentityBytes = 64 * 1024;

// The form of the index file, part of the identity: an index of another
// form is built anew.
constexpr int kIndexForm = 2;

// The index files' names: the prefix, a hash of the book's place, '-', a
// hash of its whole identity, ".db".
constexpr char kIndexPrefix[] = "fulltext-";

// Splits the query into its words and quoted phrases; false with a message
// for a query of invalid UTF-8 or control characters.
bool split_query(std::string_view query, std::vector<std::string>& parts, std::string& error) {
  if (!codec::is_valid_utf8(query)) {
    error = "the full-text query is not valid text";
    return false;
  }
  for (unsigned char c : query) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      error = "the full-text query holds control characters";
      return false;
    }
  }
  std::string part;
  bool quoted = false;
  for (char c : query) {
    if (c == '"') {
      quoted = !quoted;
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  return true;
}

}  // namespace

BookIdentity book_identity(const std::string& path, std::string_view part) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return {};
  }
  std::vector<unsigned char> head(kIdentityBytes);
  size_t got = 0;
  // A regular file; a drive or a folder gives its first bytes or none.
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    while (got < head.size()) {
      const ssize_t n = read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  // The same book named from another folder is the same book.
  std::string name = path;
  if (char* full = realpath(path.c_str(), nullptr)) {
    name = full;
    std::free(full);
  }
  BookIdentity identity;
  identity.place = name + '\n' + std::string(part);
  char text[160];
  std::snprintf(text, sizeof text, "%d\n%jd\n%jd.%09ld\n%016" PRIx64 "\n", kIndexForm,
                intmax_t{st.st_size}, intmax_t{st.st_mtim.tv_sec}, long{st.st_mtim.tv_nsec},
                fnv1a(head.data(), got));
  identity.whole = text + identity.place;
  return identity;
}

std::string fulltext_index_path(const BookIdentity& identity) {
  std::string folder;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') {
    folder = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    folder = std::string(home) + "/.cache";
  }
  char name[64];
  std::snprintf(name, sizeof name, "/dic/%s%016" PRIx64 "-%016" PRIx64 ".db", kIndexPrefix,
                fnv1a(identity.place.data(), identity.place.size()),
                fnv1a(identity.whole.data(), identity.whole.size()));
  return folder + name;
}

std::string fulltext_match_expression(std::string_view query, std::string& error) {
  std::vector<std::string> parts;
  if (!split_query(query, parts, error)) return {};
  std::string expression;
  for (const std::string& part : parts) {
    // A part with no token (only signs the tokenizer drops) adds nothing.
    if (codec::fulltext_token_string(part).empty()) continue;
    if (!expression.empty()) expression += " AND ";
    // A quoted phrase: the tokenizer splits it, its tokens must follow one
    // another. Double quotes cannot occur inside a part.
    expression += '"' + part + '"';
  }
  if (expression.empty()) error = "nothing to search for in the full-text query";
  return expression;
}

#ifdef DIC_HAVE_SQLITE

namespace {

// The tokenizer as FTS5 calls it: documents and queries are tokenized alike.
struct TokenCall {
  void* context;
  int (*token)(void*, int, const char*, int, int, int);
};

int tokenizer_create(void*, const char**, int, Fts5Tokenizer** out) {
  static char instance;
  *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
  return SQLITE_OK;
}

void tokenizer_delete(Fts5Tokenizer*) {}

int tokenizer_tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
                       int (*token)(void*, int, const char*, int, int, int)) {
  if (length <= 0) return SQLITE_OK;
  TokenCall call{context, token};
  return codec::fulltext_tokens(
      std::string_view(text, static_cast<size_t>(length)),
      [](void* c, std::string_view t, size_t start, size_t end) {
        const TokenCall& tc = *static_cast<TokenCall*>(c);
        return tc.token(tc.context, 0, t.data(), static_cast<int>(t.size()),
                        static_cast<int>(start), static_cast<int>(end));
      },
      &call);
}

// Registers the tokenizer as "dic" on the connection.
bool register_tokenizer(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (api == nullptr) return false;
  static fts5_tokenizer tokenizer = {tokenizer_create, tokenizer_delete, tokenizer_tokenize};
  return api->xCreateTokenizer(api, "dic", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

// What failed, SQLite's message and the system's reason behind it (a full
// disc, a file over the size limit).
std::string sqlite_message(sqlite3* db, const char* what) {
  std::string message = what;
  if (db != nullptr) {
    message += ": ";
    message += sqlite3_errmsg(db);
    int system = sqlite3_system_errno(db);
    // A failed write of the file's pages keeps its reason with the file.
    if (system == 0 &&
        sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &system) != SQLITE_OK)
      system = 0;
    if (system != 0) message += std::string(" (") + std::strerror(system) + ")";
  }
  return message;
}

bool run(sqlite3* db, const char* sql, std::string& error) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = sqlite_message(db, "cannot write the full-text index");
  return false;
}

// The positions of the entries, by row: the rows are numbered 1, 2, ... in
// book order (small row numbers keep the index small), and each run of
// kRunRows rows is one record of the positions table, a varint of its first
// position and one of each difference to the next.
constexpr int64_t kRunRows = 128;

// The hex digits of each hash in an index file's name.
constexpr size_t kHashDigits = 16;

// Makes a folder unless it is there.
bool make_folder(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void put_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Reads a varint at pos of the bytes; false when it runs past their end or
// past 63 bits.
bool get_varint(const unsigned char* bytes, size_t size, size_t& pos, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 63; shift += 7) {
    if (pos >= size) return false;
    const unsigned char b = bytes[pos++];
    value |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

struct FulltextBuild {
  std::string path;
  std::string temporary;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* insert_run = nullptr;
  int64_t rows = 0;       // entries added so far
  int64_t previous = -1;  // the position of the last
  std::string run;        // the positions of the run being filled
};

void FulltextBuildDeleter::operator()(FulltextBuild* build) const {
  if (build->insert != nullptr) sqlite3_finalize(build->insert);
  if (build->insert_run != nullptr) sqlite3_finalize(build->insert_run);
  if (build->db != nullptr) sqlite3_close(build->db);
  if (!build->temporary.empty()) unlink(build->temporary.c_str());
  delete build;
}

bool fulltext_available() { return true; }

FulltextBuildPtr fulltext_begin(const std::string& path, const std::string& identity,
                                std::string& error) {
  const std::string folder = folder_of(path);
  if (!make_folder(folder_of(folder)) || !make_folder(folder)) {
    error = "cannot make the cache folder " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  FulltextBuildPtr build(new FulltextBuild);
  build->path = path;
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in the cache folder " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  close(fd);
  build->temporary = temporary;
  if (sqlite3_open_v2(temporary.c_str(), &build->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = sqlite_message(build->db, "cannot write the full-text index");
    return nullptr;
  }
  if (!register_tokenizer(build->db)) {
    error = "this SQLite has no full-text tables (FTS5)";
    return nullptr;
  }
  // No copy of the text (content=''): the hits are read from the book.
  if (!run(build->db,
           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
           "CREATE TABLE book(identity TEXT);"
           "CREATE TABLE positions(run INTEGER PRIMARY KEY, data BLOB);"
           "CREATE VIRTUAL TABLE entries USING fts5(text, tokenize='dic', content='');",
           error))
    return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(build->db, "INSERT INTO book VALUES (?1)", -1, &statement, nullptr) !=
      SQLITE_OK) {
    error = sqlite_message(build->db, "cannot write the full-text index");
    return nullptr;
  }
  sqlite3_bind_text(statement, 1, identity.data(), static_cast<int>(identity.size()),
                    SQLITE_TRANSIENT);
  const int rc = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE ||
      sqlite3_prepare_v2(build->db, "INSERT INTO entries(rowid, text) VALUES (?1, ?2)", -1,
                         &build->insert, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(build->db, "INSERT INTO positions VALUES (?1, ?2)", -1, &build->insert_run,
                         nullptr) != SQLITE_OK) {
    error = sqlite_message(build->db, "cannot write the full-text index");
    return nullptr;
  }
  return build;
}

namespace {

// Writes the run being filled as the record of the run that the last row
// added belongs to.
bool write_run(FulltextBuild& build, std::string& error) {
  if (build.run.empty()) return true;
  sqlite3_reset(build.insert_run);
  sqlite3_bind_int64(build.insert_run, 1, (build.rows - 1) / kRunRows);
  sqlite3_bind_blob(build.insert_run, 2, build.run.data(), static_cast<int>(build.run.size()),
                    SQLITE_STATIC);
  const bool ok = sqlite3_step(build.insert_run) == SQLITE_DONE;
  build.run.clear();
  if (!ok) error = sqlite_message(build.db, "cannot write the full-text index");
  return ok;
}

// Removes the indexes of other versions of the book whose index is at path:
// the files of the folder named as index files with the same hash of the
// place and another of the whole identity. Nothing else is touched (a
// temporary file of a build under way has a longer name).
void remove_older_indexes(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
  const size_t prefix = std::strlen(kIndexPrefix), key = prefix + kHashDigits + 1;
  const size_t length = key + kHashDigits + 3;
  if (name.size() != length) return;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* d = readdir(dir)) {
    const std::string other = d->d_name;
    if (other.size() != length || other == name || other.compare(0, key, name, 0, key) != 0 ||
        other.compare(length - 3, 3, ".db") != 0 ||
        other.find_first_not_of("0123456789abcdef", key) != length - 3)
      continue;
    unlink((folder + '/' + other).c_str());
  }
  closedir(dir);
}

}  // namespace

bool fulltext_add(FulltextBuild& build, int64_t position, std::string_view text,
                  std::string& error) {
  if (position < 0 || position <= build.previous) {
    error = "cannot write the full-text index: entries out of book order";
    return false;
  }
  // A full run is written before the first row of the next.
  if (build.rows > 0 && build.rows % kRunRows == 0 && !write_run(build, error)) return false;
  const int64_t row = ++build.rows;
  put_varint(build.run,
             static_cast<uint64_t>(build.run.empty() ? position : position - build.previous));
  build.previous = position;
  sqlite3_reset(build.insert);
  sqlite3_bind_int64(build.insert, 1, row);
  sqlite3_bind_text(build.insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (sqlite3_step(build.insert) == SQLITE_DONE) return true;
  error = sqlite_message(build.db, "cannot write the full-text index");
  return false;
}

bool fulltext_commit(FulltextBuildPtr build, std::string& error) {
  if (!write_run(*build, error)) return false;
  sqlite3_finalize(build->insert);
  sqlite3_finalize(build->insert_run);
  build->insert = build->insert_run = nullptr;
  // The merge into one segment frees the pages of the ones before, which
  // VACUUM gives back.
  if (!run(build->db, "INSERT INTO entries(entries) VALUES('optimize'); COMMIT; VACUUM;", error))
    return false;
  if (sqlite3_close(build->db) != SQLITE_OK) {
    error = "cannot write the full-text index";
    return false;
  }
  build->db = nullptr;
  // The index was written without a journal or syncs (it is a new file that
  // nobody reads yet); its bytes reach the disc before its name does, so
  // that a crash never leaves a short index under the real name.
  const int fd = ::open(build->temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int sync_error = errno;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    error = "cannot write the full-text index " + build->path + ": " + std::strerror(sync_error);
    return false;
  }
  if (rename(build->temporary.c_str(), build->path.c_str()) != 0) {
    error = "cannot write the full-text index " + build->path + ": " + std::strerror(errno);
    return false;
  }
  build->temporary.clear();
  remove_older_indexes(build->path);
  return true;
}

namespace {

// Opens the index for reading with the tokenizer registered; nullptr when it
// cannot be read.
sqlite3* open_index(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      !register_tokenizer(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// One statement of a search, finalized at the end of the scope.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// The positions of rows, read run by run from the positions table; the run
// read last is kept, since the rows of one search are often near.
class PositionReader {
 public:
  explicit PositionReader(sqlite3* db) : read_(db, "SELECT data FROM positions WHERE run = ?1") {}
  // False when the run of the row is missing or malformed, or the position
  // is out of range.
  bool position(int64_t row, int64_t& out) {
    if (row < 1 || read_.s == nullptr) return false;
    const int64_t run = (row - 1) / kRunRows;
    if (run != run_) {
      run_ = -1;
      positions_.clear();
      sqlite3_reset(read_.s);
      sqlite3_bind_int64(read_.s, 1, run);
      if (sqlite3_step(read_.s) != SQLITE_ROW) return false;
      const unsigned char* bytes =
          static_cast<const unsigned char*>(sqlite3_column_blob(read_.s, 0));
      const size_t size = static_cast<size_t>(sqlite3_column_bytes(read_.s, 0));
      uint64_t value = 0, sum = 0;
      for (size_t pos = 0; pos < size && positions_.size() < kRunRows;) {
        // Positions stay below 2^62: no sum of a malformed run overflows.
        if (!get_varint(bytes, size, pos, value) || value >= (uint64_t{1} << 62) - sum)
          return false;
        sum += value;
        positions_.push_back(static_cast<int64_t>(sum));
      }
      run_ = run;
    }
    const size_t i = static_cast<size_t>((row - 1) % kRunRows);
    if (i >= positions_.size()) return false;
    out = positions_[i];
    return true;
  }

 private:
  Statement read_;
  int64_t run_ = -1;
  std::vector<int64_t> positions_;
};

}  // namespace

bool fulltext_index_ready(const std::string& path, const std::string& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  sqlite3* db = open_index(path);
  if (db == nullptr) return false;
  bool same = false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT identity FROM book", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* stored = sqlite3_column_text(statement, 0);
    const int length = sqlite3_column_bytes(statement, 0);
    same = stored != nullptr && std::string_view(reinterpret_cast<const char*>(stored),
                                                 static_cast<size_t>(length)) == identity;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return same;
}

bool fulltext_search(const std::string& path, std::string_view query, size_t cap,
                     FulltextResult& result, std::string& error) {
  result = {};
  const std::string expression = fulltext_match_expression(query, error);
  if (expression.empty()) return false;
  sqlite3* db = open_index(path);
  if (db == nullptr) {
    error = "cannot read the full-text index " + path;
    return false;
  }
  // The expression goes in as a bound value, never into the statement.
  // Counting reads the matches' row numbers only; the ranking reads the first
  // kFulltextRanked matches in book order (all of them, but for very common
  // queries) and orders them by bm25, then by book order.
  bool ok = false;
  {
    Statement count(db, "SELECT count(*) FROM entries WHERE entries MATCH ?1");
    Statement ranked(db,
                     "SELECT row FROM (SELECT rowid AS row, bm25(entries) AS score FROM entries "
                     "WHERE entries MATCH ?1 LIMIT ?2) ORDER BY score, row LIMIT ?3");
    PositionReader positions(db);
    if (count.s != nullptr && ranked.s != nullptr) {
      sqlite3_bind_text(count.s, 1, expression.data(), static_cast<int>(expression.size()),
                        SQLITE_STATIC);
      ok = sqlite3_step(count.s) == SQLITE_ROW;
      if (ok) result.total = static_cast<size_t>(sqlite3_column_int64(count.s, 0));
    }
    if (ok && result.total > 0 && cap > 0) {
      sqlite3_bind_text(ranked.s, 1, expression.data(), static_cast<int>(expression.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int64(ranked.s, 2, static_cast<sqlite3_int64>(kFulltextRanked));
      sqlite3_bind_int64(ranked.s, 3, static_cast<sqlite3_int64>(cap));
      int rc;
      while ((rc = sqlite3_step(ranked.s)) == SQLITE_ROW) {
        int64_t position = 0;
        if (!positions.position(sqlite3_column_int64(ranked.s, 0), position)) {
          error = "the full-text index " + path + " is damaged (build it again)";
          sqlite3_close(db);
          return false;
        }
        result.positions.push_back(position);
      }
      ok = rc == SQLITE_DONE;
    }
    if (!ok) error = sqlite_message(db, "cannot read the full-text index");
  }
  sqlite3_close(db);
  return ok;
}

#else  // no SQLite

struct FulltextBuild {};

void FulltextBuildDeleter::operator()(FulltextBuild* build) const { delete build; }

bool fulltext_available() { return false; }

namespace {
constexpr const char* kNotBuilt = "full-text search is not available (built without SQLite)";
}

FulltextBuildPtr fulltext_begin(const std::string&, const std::string&, std::string& error) {
  error = kNotBuilt;
  return nullptr;
}
bool fulltext_add(FulltextBuild&, int64_t, std::string_view, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool fulltext_commit(FulltextBuildPtr, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool fulltext_index_ready(const std::string&, const std::string&) { return false; }
bool fulltext_search(const std::string&, std::string_view, size_t, FulltextResult& result,
                     std::string& error) {
  result = {};
  error = kNotBuilt;
  return false;
}

#endif

}  // namespace platform
