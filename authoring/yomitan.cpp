// The Yomitan export.
#include "authoring/yomitan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "authoring/book_export.h"
#include "authoring/files.h"
#include "authoring/progress.h"
#include "authoring/spool.h"
#include "screen/png_writer.h"

#ifdef DIC_HAVE_LIBZIP
#include <zip.h>
#endif

namespace authoring {

namespace {

// EDICT's word classes by the start of their code, and the rule each gives.
struct RuleCode {
  // Either the whole code or only its start, as prefix tells rule_of.
  const char* code;
  bool prefix;  // v5k, v5r-i, v1-s: every code that starts so
  const char* rule;
};
// With prefix false only the exact code matches, so "vs-i" and "vs-s" need rows of their own
// beside "vs". "v5k" starts with "v5" and gives "v5"; "adj-na" equals no row and gives no rule.
constexpr RuleCode kRuleCodes[] = {
    {"v1", true, "v1"},  {"v5", true, "v5"},        {"vk", false, "vk"},
    {"vs", false, "vs"}, {"vs-i", false, "vs"},     {"vs-s", false, "vs"},
    {"vz", false, "vz"}, {"adj-i", false, "adj-i"}, {"adj-ix", false, "adj-i"},
};
// The order in which yomitan_rules writes the rules it found. A rule that kRuleCodes can give must
// stand here too, or it is found and never written.
const char* const kRuleOrder[] = {"v1", "v5", "vk", "vs", "vz", "adj-i"};

// Returns a rule from kRuleCodes, or nullptr when the code has none. The empty code passes the
// character test but matches no row, so it gives nullptr as well.
const char* rule_of(const std::string& code) {
  // A code is a word of small letters, digits and hyphens; a gloss in
  // parentheses is none.
  for (char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return nullptr;
  // compare() clips to the length of code, so a code shorter than the prefix, "v" against "v1",
  // simply differs.
  for (const RuleCode& r : kRuleCodes)
    if (r.prefix ? code.compare(0, std::strlen(r.code), r.code) == 0 : code == r.code)
      return r.rule;
  return nullptr;
}

// A lookup link's query: the bytes other than unreserved ones
// percent-encoded.
std::string query_link(const std::string& word) {
  std::string out = "?query=";
  // The bytes are taken unsigned: a negative char would be widened to an int with many leading F
  // digits and spoil the two-digit escape. "水" is E6 B0 B4 in UTF-8 and gives "?query=%E6%B0%B4".
  for (unsigned char c : word) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

// A glyph inline: an em high and as wide as the glyph is (half an em for a
// narrow one), drawn in the colour of the text around it, its dots kept
// sharp, never collapsed into a link as a picture is.
std::string image_element(const GlossaryImage& image) {
  return "{\"tag\":\"img\",\"path\":" + json_quote(image.path) +
         ",\"width\":" + (image.half ? "0.5" : "1") +
         ",\"height\":1,\"sizeUnits\":\"em\",\"appearance\":\"monochrome\","
         "\"imageRendering\":\"pixelated\",\"background\":false,\"collapsible\":false,"
         "\"collapsed\":false,\"verticalAlign\":\"text-bottom\"}";
}

}  // namespace

// Cuts the lines into items: quoted text, line breaks, links and images. The cursors next and
// image run on through all the lines and never go back, so the images must come in order of line
// and place, and links[k] belongs to the mark numbered k + 1.
std::string yomitan_glossary(const std::vector<std::string>& lines,
                             const std::vector<std::string>& links,
                             const std::vector<GlossaryImage>& images) {
  std::vector<std::string> items;
  size_t next = 0;   // the reference whose mark comes next
  size_t image = 0;  // the image that comes next
  const size_t geta = std::strlen(kUnmappedGaiji);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) items.push_back("{\"tag\":\"br\"}");
    const std::string& line = lines[i];
    // Taken after the line break is pushed, so that the test at the end of the line sees whether
    // the line itself gave an item.
    const size_t first = items.size();
    size_t pos = 0;
    // Each turn handles the nearer of the next mark and the next image, with the text before it,
    // and moves pos past it. The loop ends when the rest of the line holds neither.
    for (;;) {
      std::string mark;
      size_t mark_at = std::string::npos, image_at = std::string::npos;
      if (next < links.size()) {
        mark = reference_mark(static_cast<int>(next + 1));
        // A mark that is not on this line leaves next as it is, so the same mark is looked for
        // again on the following lines.
        mark_at = line.find(mark, pos);
      }
      // An image of an earlier line, or not where its stand-in is, is none.
      while (image < images.size() &&
             (images[image].line < i ||
              (images[image].line == i &&
               (images[image].at < pos || line.compare(images[image].at, geta, kUnmappedGaiji)))))
        ++image;
      if (image < images.size() && images[image].line == i) image_at = images[image].at;
      if (mark_at == std::string::npos && image_at == std::string::npos) break;
      // npos is the largest size_t, so min() picks the one that was found when the other is
      // absent.
      const size_t at = std::min(mark_at, image_at);
      if (at > pos) items.push_back(json_quote(line.substr(pos, at - pos)));
      if (image_at < mark_at) {
        items.push_back(image_element(images[image++]));
        pos = at + geta;
      } else {
        // A reference whose target gave no headword has nothing to look up; its mark stays as
        // plain text.
        if (links[next].empty()) {
          items.push_back(json_quote(mark));
        } else {
          items.push_back("{\"tag\":\"a\",\"href\":" + json_quote(query_link(links[next])) +
                          ",\"content\":" + json_quote(mark) + "}");
        }
        pos = at + mark.size();
        ++next;
      }
    }
    // The text after the last mark or image. An empty line still gives one empty string, while a
    // line that ends exactly in a mark or an image gets nothing more.
    if (pos < line.size() || items.size() == first) items.push_back(json_quote(line.substr(pos)));
  }
  std::string out = "[{\"type\":\"structured-content\",\"content\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out + "]}]";
}

namespace {

// There is always at least one part: an empty text gives one empty string, and "a; b" cut at "; "
// gives "a" and "b". between must not be empty, since an empty one is found at 0 each time and the
// text would never get shorter.
std::vector<std::string> split(std::string_view text, std::string_view between) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t at = text.find(between);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + between.size());
  }
}

std::string join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) {
    // The test is on what is already written, not on the position, so empty parts at the start
    // leave no separator: "" and "b" give "b".
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// The school grades of KANJIDIC as the entries name them, with KANJIDIC's
// number and the tags of each.
struct Grade {
  const char* text;
  const char* number;
  const char* tags;
};
// The texts are compared whole, because "人名用漢字" is also the start of the longer last one.
constexpr Grade kGrades[] = {
    {"小学１年", "1", "jouyou kyouiku"},
    {"小学２年", "2", "jouyou kyouiku"},
    {"小学３年", "3", "jouyou kyouiku"},
    {"小学４年", "4", "jouyou kyouiku"},
    {"小学５年", "5", "jouyou kyouiku"},
    {"小学６年", "6", "jouyou kyouiku"},
    {"中学以上（常用漢字）", "8", "jouyou"},
    {"人名用漢字", "9", "jinmeiyou"},
    {"人名用漢字（常用漢字の異体字）", "10", "jinmeiyou"},
};

// The figures of a line: "画数：7", "学年：小学１年", "頻度：1509位",
// "部首：1", "JIS 3021", "Unicode U+4E9C", full-width spaces between.
bool kanji_figures(const std::string& line, KanjiRow& row, bool& has_code) {
  // An item that fits no form fails the whole line, and with it kanji_row. An empty line does so
  // too, as it splits into one empty item. The figures read before that stay in the row, so a
  // false result leaves it half filled.
  for (const std::string& item : split(line, "　")) {
    // What follows the label, or "" when the item does not start with it; a label with nothing
    // behind it therefore counts as no match.
    const auto value = [&item](std::string_view label) -> std::string {
      return item.rfind(label, 0) == 0 ? item.substr(label.size()) : std::string();
    };
    const auto digits = [](const std::string& v, size_t most) {
      return !v.empty() && v.size() <= most &&
             v.find_first_not_of("0123456789") == std::string::npos;
    };
    const auto hex = [](const std::string& v) {
      return v.size() >= 4 && v.size() <= 6 &&
             v.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    };
    std::string v;
    // v is assigned anew in each condition of this chain, so each branch works with the value of
    // its own label.
    if (digits(v = value("画数："), 3)) {
      row.stats.push_back({"strokes", v});
    } else if (!(v = value("学年：")).empty()) {
      const Grade* grade = nullptr;
      for (const Grade& g : kGrades)
        if (v == g.text) grade = &g;
      if (grade == nullptr) return false;
      row.tags = grade->tags;
      row.stats.push_back({"grade", grade->number});
    } else if ((v = value("頻度：")).size() > 3 && v.compare(v.size() - 3, 3, "位") == 0 &&
               digits(v.substr(0, v.size() - 3), 5)) {
      // "位" takes three bytes in UTF-8: "1509位" is seven bytes long and leaves "1509".
      row.stats.push_back({"freq", v.substr(0, v.size() - 3)});
    } else if (digits(v = value("部首："), 3)) {
      row.stats.push_back({"radical", v});
    } else if (hex(v = value("JIS ")) && v.size() == 4) {
      row.stats.push_back({"jis208", v});
      // Only the JIS code sets this. A Unicode value alone does not make the entry a kanji row.
      has_code = true;
    } else if (hex(v = value("Unicode U+"))) {
      row.stats.push_back({"ucs", v});
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Tells a kanji entry by its form: the heading is one character that is not ASCII, every further
// line has a known label or consists of known figures, and a JIS code is among them. Anything else
// gives false, and export_yomitan then writes the entry as a term. The row is meaningful only when
// the result is true.
bool kanji_row(const std::vector<std::string>& lines, KanjiRow& row) {
  // The caller passes the same row for entry after entry, so what an earlier one left must go
  // first.
  row = KanjiRow{};
  if (lines.size() < 2 || lines[0].empty()) return false;
  // The heading: one character, then its readings after a full-width space.
  const std::string& heading = lines[0];
  const unsigned char lead = static_cast<unsigned char>(heading[0]);
  // The length of the UTF-8 character, read from its first byte: "水" begins with E6, so 3. ASCII
  // gives 1 and is refused below, and so does a stray continuation byte.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || heading.size() < length) return false;
  row.character = heading.substr(0, length);
  if (row.character == kUnmappedGaiji) return false;
  // The heading is the character alone or goes on with a full-width space, three bytes in UTF-8. A
  // word such as "水素" is refused here.
  if (heading.size() > length && heading.compare(length, 3, "　") != 0) return false;
  bool has_code = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto label = [&line](std::string_view l) { return line.rfind(l, 0) == 0; };
    if (label("音読み：")) {
      // The book's commas become spaces: "スイ、ズイ" is stored as "スイ ズイ".
      row.onyomi = join(split(line.substr(std::strlen("音読み：")), "、"), " ");
    } else if (label("訓読み：")) {
      row.kunyomi = join(split(line.substr(std::strlen("訓読み：")), "、"), " ");
    } else if (label("名乗り：")) {
      row.stats.push_back({"nanori", line.substr(std::strlen("名乗り："))});
    } else if (label("意味：")) {
      row.meanings = split(line.substr(std::strlen("意味：")), "; ");
    } else if (!kanji_figures(line, row, has_code)) {
      return false;
    }
  }
  return has_code;
}

// Writes the row as a JSON array in the order Yomitan's kanji banks expect: character, on
// readings, kun readings, tags, an array of meanings and an object of the figures.
std::string kanji_row_json(const KanjiRow& row) {
  std::string out = "[" + json_quote(row.character) + "," + json_quote(row.onyomi) + "," +
                    json_quote(row.kunyomi) + "," + json_quote(row.tags) + ",[";
  for (size_t i = 0; i < row.meanings.size(); ++i)
    out.append(i > 0 ? "," : "").append(json_quote(row.meanings[i]));
  out += "],{";
  for (size_t i = 0; i < row.stats.size(); ++i)
    out.append(i > 0 ? "," : "")
        .append(json_quote(row.stats[i].first))
        .append(":")
        .append(json_quote(row.stats[i].second));
  return out + "}]";
}

// glyph holds 16 rows from the top, one byte a row for a half-width glyph and two for a full one,
// so 16 or 32 bytes; another size gives false.
bool gaiji_png(const std::vector<uint8_t>& glyph, bool half, std::string& png) {
  const int width = half ? 8 : 16;
  const size_t row_bytes = static_cast<size_t>(width / 8);
  if (glyph.size() != row_bytes * 16) return false;
  // Grey 0 everywhere; opaque where the dot is inked, else transparent.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * 16 * 2, 0);
  // The leftmost dot is the highest bit of its byte. In a full-width glyph the dot at x 10 is in
  // the row's second byte, shifted right by 7 - 2 = 5. Each pixel is a grey byte followed by an
  // alpha byte, and the + 1 selects the alpha.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < width; ++x)
      if ((glyph[static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x / 8)] >> (7 - x % 8)) &
          1)
        pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 2 +
               1] = 255;
  png.clear();
  return screen::encode_grey_alpha_png(width, 16, pixels.data(), png);
}

namespace {

#ifdef DIC_HAVE_LIBZIP
bool popular(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.find("(P)") != std::string::npos) return true;
  return false;
}

// The tags of the kanji rows and the names of their figures.
constexpr char kKanjiTags[] =
    ",[\"jouyou\",\"frequent\",0,\"常用漢字: in common use\",0]"
    ",[\"kyouiku\",\"frequent\",0,\"教育漢字: taught in elementary school\",0]"
    ",[\"jinmeiyou\",\"frequent\",0,\"人名用漢字: used in names\",0]"
    ",[\"nanori\",\"misc\",0,\"Readings in names (名乗り)\",0]"
    ",[\"strokes\",\"misc\",0,\"Stroke count (画数)\",0]"
    ",[\"grade\",\"misc\",0,\"School grade (学年)\",0]"
    ",[\"freq\",\"misc\",0,\"Frequency rank (頻度)\",0]"
    ",[\"radical\",\"index\",0,\"Radical number (部首)\",0]"
    ",[\"jis208\",\"code\",0,\"JIS X 0208\",0]"
    ",[\"ucs\",\"code\",0,\"Unicode\",0]";

// A file of the zip whose bytes wait in the spool until zip_close() reads
// them.
struct SpooledFile {
  // Borrowed: the spool has to stay open until zip_close() has returned or the zip is discarded.
  const Spool* spool;
  uint64_t at, size;
  uint64_t read = 0;  // how much of it zip_close() has read
  zip_error_t error;
};

// The callback through which libzip reads one spooled file. state is the SpooledFile that add_file
// made; a failure is noted in its error, which libzip fetches with ZIP_SOURCE_ERROR after a -1.
zip_int64_t read_spooled(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  SpooledFile& file = *static_cast<SpooledFile*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Starting over at each open lets libzip read the file more than once.
      file.read = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never more than what is left of this file, as the bytes of the next one follow directly in
      // the spool. At the end n is 0, which tells libzip that the file is finished.
      const uint64_t n = std::min<uint64_t>(length, file.size - file.read);
      if (n > 0 && !file.spool->read(file.at + file.read, static_cast<size_t>(n), data)) {
        zip_error_set(&file.error, ZIP_ER_READ, errno);
        return -1;
      }
      file.read += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &file.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = file.size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&file.error);
      // The source owns its SpooledFile, and this is the last command it gets, so nothing may
      // touch file afterwards.
      delete &file;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Adds a file to the zip, its bytes appended to the spool; dated 1980-01-01
// 00:00, the first DOS date, so that the same book gives the same bytes
// whatever the day and the time zone.
bool add_file(zip_t* zip, Spool& spool, const char* name, std::string_view bytes) {
  // Taken before the append, because the old end of the spool is where these bytes begin.
  const uint64_t at = spool.size();
  if (!spool.append(bytes)) return false;
  SpooledFile* file = new SpooledFile{&spool, at, bytes.size(), 0, {}};
  zip_error_init(&file->error);
  zip_source_t* source = zip_source_function(zip, read_spooled, file);
  if (!source) {
    // No source exists yet to take over file, so it is released here by hand.
    zip_error_fini(&file->error);
    delete file;
    return false;
  }
  const zip_int64_t n = zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8);
  if (n < 0) {
    // On failure the source still belongs to this function. Freeing it sends ZIP_SOURCE_FREE to
    // read_spooled, which deletes file, so there must be no delete here. After a success the zip
    // owns the source.
    zip_source_free(source);
    return false;
  }
  const zip_uint64_t i = static_cast<zip_uint64_t>(n);
  // The DOS date packs the years since 1980 from bit 9 up, the month from bit 5 and the day below:
  // 0, 1 and 1 make 33.
  return zip_set_file_compression(zip, i, ZIP_CM_DEFLATE, 9) == 0 &&
         zip_file_set_dostime(zip, i, 0, (0 << 9) | (1 << 5) | 1, 0) == 0;
}

// The zip itself as libzip writes it: straight into the output file, which
// must be open (for seeks: libzip goes back to finish a file's header), so
// that memory never holds the whole zip. It starts empty; committing it is
// the caller's, once zip_close() is done.
struct ZipOutput {
  OutputFile* out;
  zip_error_t error;
  int write_errno = 0;  // the errno of the write that failed
};

// libzip's callback for the archive as a whole. Writes, seeks and position queries go to the
// stream of the OutputFile, while the reading commands describe an archive of no bytes.
zip_int64_t write_output(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  ZipOutput& z = *static_cast<ZipOutput*>(state);
  std::FILE* stream = z.out->stream();
  // Keeps errno at once, before later calls can change it, so that export_yomitan can name the
  // reason when zip_close() fails.
  const auto failed = [&z]() {
    z.write_errno = errno;
    zip_error_set(&z.error, ZIP_ER_WRITE, errno);
    return -1;
  };
  switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_FREE:
      // Nothing to free: the ZipOutput is a local of export_yomitan, which also releases its
      // error.
      return 0;
    case ZIP_SOURCE_READ:  // the old archive: none
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &z.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = 0;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
      return 0;
    case ZIP_SOURCE_WRITE:
      if (length > 0 && std::fwrite(data, 1, length, stream) != length) return failed();
      return static_cast<zip_int64_t>(length);
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &z.error);
      if (seek == nullptr) return -1;
      if (::fseeko(stream, static_cast<off_t>(seek->offset), seek->whence) != 0) return failed();
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      const off_t at = ::ftello(stream);
      return at < 0 ? failed() : static_cast<zip_int64_t>(at);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
      // Flushing brings out errors of bytes still in the stream's buffer while libzip can still
      // report them.
      return std::fflush(stream) == 0 ? 0 : failed();
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      z.out->abandon();
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&z.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&z.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}
#endif

}  // namespace

bool yomitan_available() {
#ifdef DIC_HAVE_LIBZIP
  return true;
#else
  return false;
#endif
}

// Collects the rules in a set, so that a code repeated over several lines counts once, then writes
// them in the order of kRuleOrder. "(v5k,vt)" gives "v5", as "vt" has no rule; with no rule at all
// the result is "".
std::string yomitan_rules(const std::vector<std::string>& lines) {
  std::set<std::string> found;
  for (const std::string& line : lines) {
    // Each parenthesised group of codes: "(v5k,vt)".
    for (size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
      const size_t close = line.find(')', open);
      if (close == std::string::npos) break;
      // The group ends at the first closing parenthesis, and the search goes on just after the
      // opening one. In "(a (v1) b)" the first group is "a (v1", which is no code, and the next
      // one, "v1", is still found.
      const std::string group = line.substr(open + 1, close - open - 1);
      size_t at = 0;
      for (;;) {
        const size_t comma = group.find(',', at);
        const std::string code = group.substr(at, comma == std::string::npos ? comma : comma - at);
        if (const char* rule = rule_of(code)) found.insert(rule);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
  }
  std::string rules;
  for (const char* rule : kRuleOrder)
    if (found.count(rule)) {
      if (!rules.empty()) rules += ' ';
      rules += rule;
    }
  return rules;
}

std::string yomitan_index(const std::string& title, const std::string& copyright,
                          const YomitanOptions& options) {
  // "sequenced" goes with the sequence number that export_yomitan puts in each term row.
  std::string index = "{\"title\":" + json_quote(title.empty() ? "dicbook export" : title) +
                      ",\"revision\":\"1\",\"format\":3,\"sequenced\":true";
  // The copyright notice tells whose work the book is.
  if (!copyright.empty()) index += ",\"attribution\":" + json_quote(copyright);
  // The EDRDG's files (EDICT, ENAMDICT, KANJIDIC) give Japanese words in
  // English.
  const bool edrdg = copyright.find("Electronic Dictionary Research") != std::string::npos ||
                     copyright.find("EDRDG") != std::string::npos;
  std::string source = options.source_language, target = options.target_language;
  if (source.empty() && edrdg) source = "ja";
  if (target.empty() && edrdg) target = "en";
  if (!source.empty()) index += ",\"sourceLanguage\":" + json_quote(source);
  if (!target.empty()) index += ",\"targetLanguage\":" + json_quote(target);
  return index + "}";
}

#ifdef DIC_HAVE_LIBZIP
// Turns each entry into a kanji row or a term row, gathers the rows in banks, and hands each full
// bank and each new glyph to the zip. The index and the tags follow, then zip_close() does the
// compressing and writing, and the output is committed last. Returns "" or what failed.
std::string export_yomitan(BookExport& book, const std::string& path, const YomitanOptions& options,
                           Progress& progress) {
  std::vector<dic::Hit> hits;
  std::string failed = book.find_entries(hits);
  if (!failed.empty()) return failed;

  OutputFile out;
  if (!out.open(path, true)) return "cannot write " + path + ": " + std::strerror(errno);
  // The files' bytes wait in the spool until the zip is closed.
  Spool spool;
  if (!spool.open(path))
    return "cannot make a temporary file for " + path + ": " + std::strerror(errno);
  ZipOutput output{&out, {}, 0};
  zip_error_init(&output.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(write_output, &output, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!zip) {
    // With no zip opened, the source was not taken over and is still to be freed here.
    if (source) zip_source_free(source);
    zip_error_fini(&output.error);
    return "cannot make the zip";
  }
  // For every failure while the zip is open. The zip is discarded before output.error is released,
  // because discarding can still call write_output.
  const auto fail = [&](const std::string& what) {
    zip_discard(zip);  // frees the source too
    zip_error_fini(&output.error);
    return what;
  };

  std::string bank = "[";
  size_t rows = 0, banks = 0;
  uint32_t sequence = 0;
  std::map<uint64_t, std::string> headword_at;  // the headword at a reference's target
  std::set<std::string> glyph_files;            // the glyphs' files in the zip
  const auto put_bank = [&]() {
    const std::string name = "term_bank_" + std::to_string(++banks) + ".json";
    const bool ok = add_file(zip, spool, name.c_str(), bank + "]");
    bank = "[";
    rows = 0;
    return ok;
  };
  // The kanji of a KANJIDIC book, in banks of their own.
  std::string kanji_bank = "[";
  size_t kanji_rows = 0, kanji_banks = 0, kanji_total = 0;
  const auto put_kanji_bank = [&]() {
    const std::string name = "kanji_bank_" + std::to_string(++kanji_banks) + ".json";
    const bool ok = add_file(zip, spool, name.c_str(), kanji_bank + "]");
    kanji_bank = "[";
    kanji_rows = 0;
    return ok;
  };
  KanjiRow kanji;
  for (size_t i = 0; i < hits.size(); ++i) {
    progress.update("entries", i, hits.size());
    const ExportEntry e = book.entry(hits[i]);
    if (e.lines.empty() || e.headword.empty()) continue;
    if (kanji_row(e.lines, kanji)) {
      if (kanji_rows > 0) kanji_bank += ',';
      kanji_bank += kanji_row_json(kanji);
      ++kanji_total;
      // Tested after each row, so no bank exceeds kTermBankRows; the last, partly filled one is
      // written after the loop.
      if (++kanji_rows == kTermBankRows && !put_kanji_bank())
        return fail("cannot add a kanji bank to the zip");
      continue;
    }
    ++sequence;
    const bool common = popular(e.lines);
    // The headwords the references lead to, each target decoded once.
    std::vector<std::string> links;
    for (const dic::Hit& target : e.references) {
      // The block goes above the low 16 bits and the offset into them: block 2, offset 5 gives
      // 131077. Different targets have different keys as long as the offset is below 65536.
      const uint64_t key = static_cast<uint64_t>(target.block) << 16 | target.offset;
      auto at = headword_at.find(key);
      if (at == headword_at.end())
        at = headword_at.insert({key, book.entry(target).headword}).first;
      links.push_back(at->second);
    }
    // The glyphs of its unmapped gaiji, each file added at its first use.
    std::vector<GlossaryImage> images;
    for (const ExportGaiji& g : e.gaiji) {
      const std::vector<uint8_t>* glyph = book.glyph(g.code, g.half);
      if (glyph == nullptr) continue;
      char name[32];
      std::snprintf(name, sizeof name, "gaiji_%s%04X.png", g.half ? "half_" : "", g.code & 0xFFFF);
      // The second member is true only for a name not seen before, so a glyph used in many entries
      // is stored once. "half_" in the name keeps the two widths of one code apart.
      if (glyph_files.insert(name).second) {
        std::string png;
        if (!gaiji_png(*glyph, g.half, png) || !add_file(zip, spool, name, png))
          return fail("cannot add a gaiji's glyph to the zip");
      }
      images.push_back(GlossaryImage{g.line, g.at, name, g.half});
    }
    // Yomitan lists the higher score first: (P) entries, then the entries of
    // a reading in the order the book lists them.
    const int rank = book.rank(hits[i], e.reading.empty() ? e.headword : e.reading);
    // With M for kMaxHits, rank 0 scores M, rank 3 scores M - 3, and an entry not found (a
    // negative rank) scores 0. A common entry gets M + 1 on top, so even the lowest of them, at M
    // + 1, stands above the best of the others, at M.
    const int score = dic::kMaxHits - (rank < 0 ? dic::kMaxHits : std::min(rank, dic::kMaxHits)) +
                      (common ? dic::kMaxHits + 1 : 0);
    if (rows > 0) bank += ',';
    // The fields in the order of Yomitan's term banks: term, reading, definition tags (none),
    // rules, score, glossary, sequence and term tags. The "P" tag is defined in tag_bank_1.json
    // below.
    bank += "[" + json_quote(e.headword) + "," + json_quote(e.reading) + ",\"\"," +
            json_quote(yomitan_rules(e.lines)) + "," + std::to_string(score) + "," +
            yomitan_glossary(e.lines, links, images) + "," + std::to_string(sequence) + "," +
            (common ? "\"P\"" : "\"\"") + "]";
    if (++rows == kTermBankRows && !put_bank()) return fail("cannot add a term bank to the zip");
  }
  // The loop does not look at read errors as it goes, so they are asked for once here, before the
  // remaining banks and the index are added.
  if (book.read_failed()) return fail("a read of the book failed");
  if (sequence == 0 && kanji_total == 0) return fail("the book has no entries to export");
  if (rows > 0 && !put_bank()) return fail("cannot add a term bank to the zip");
  if (kanji_rows > 0 && !put_kanji_bank()) return fail("cannot add a kanji bank to the zip");

  const std::string index = yomitan_index(book.title(), book.copyright(), options);
  if (!add_file(zip, spool, "index.json", index) ||
      !add_file(zip, spool, "tag_bank_1.json",
                "[[\"P\",\"popular\",0,\"common word\",1]" +
                    std::string(kanji_total > 0 ? kKanjiTags : "") + "]"))
    return fail("cannot add to the zip");
  progress.erase();
  // Only now does libzip read the spool and write the archive, so a full disk can show up here.
  // After a failure the zip is still open, and fail("") is called just to discard it.
  if (zip_close(zip) != 0) {
    // Copied before fail(), as discarding the zip may run write_output again.
    const int error_number = output.write_errno;
    fail("");
    return error_number ? "cannot write " + path + ": " + std::strerror(error_number)
                        : "cannot make the zip";
  }
  zip_error_fini(&output.error);
  // Comes after zip_close(), when the archive is complete.
  if (!out.commit()) return "cannot write " + path + ": " + std::strerror(errno);
  return "";
}
#else
std::string export_yomitan(BookExport&, const std::string&, const YomitanOptions&, Progress&) {
  return "this dicbook was built without libzip: no Yomitan export";
}
#endif

}  // namespace authoring
