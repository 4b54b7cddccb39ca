// The books of a session as the DICT protocol sees them: one database per
// registered dictionary, named after its title, searched and read through
// the session's own searcher and display (one session per connection).
#ifndef DIC_SERVER_SESSION_BOOKS_H_
#define DIC_SERVER_SESSION_BOOKS_H_

#include <string>
#include <vector>

#include "control/session.h"
#include "server/dict_protocol.h"

namespace dic {

// The database name of a title (UTF-8): its ASCII letters and digits in
// lower case, "book" when it has none; a number is added to a name taken.
std::string database_name(const std::string& title, const std::vector<DictDatabase>& taken);

// The headword a MATCH answers for an entry's first line: the line up to a
// space or an opening bracket ("いぬ【犬】" gives "いぬ", "水 [みず]" "水"),
// so that a DEFINE of it finds the entry again.
std::string match_headword(const std::string& heading);

class SessionBooks : public DictBooks {
 public:
  explicit SessionBooks(Session& session);
  const std::vector<DictDatabase>& databases() override { return databases_; }
  std::vector<DictDefinition> define(size_t database, const std::string& word, size_t cap) override;
  std::vector<std::string> match(size_t database, DictStrategy strategy, const std::string& word,
                                 size_t cap) override;
  std::vector<std::string> info(size_t database) override;
  // Opens the first database that opens; false when none does.
  bool open_any();

 private:
  bool select(size_t database);
  std::vector<std::string> entry_lines(uint32_t block, uint16_t offset, size_t max_lines);

  Session& session_;
  std::vector<DictDatabase> databases_;
  std::vector<DictionaryEntry*> entries_;
};

}  // namespace dic

#endif  // DIC_SERVER_SESSION_BOOKS_H_
