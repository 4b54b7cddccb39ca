// The StarDict export.
#include "authoring/stardict.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/big_endian.h"
#include "authoring/book_export.h"
#include "authoring/files.h"
#include "authoring/progress.h"
#include "authoring/spool.h"

namespace authoring {

namespace {

// dictzip's chunk length: a chunk compressed never exceeds the 16-bit sizes
// of the chunk table.
constexpr size_t kChunkLength = 58315;

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// The last component of a path, without trailing slashes.
std::string last_component(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

// Why the dictionary cannot go into dir, as an errno value, or 0: dir must be
// a folder, or missing from a folder that lets it be made.
int folder_problem(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::string parent = dir;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
  if (::stat(parent.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::access(parent.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

bool stardict_word_before(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

DictzipWriter::DictzipWriter(std::function<bool(const uint8_t*, size_t)> sink)
    : sink_(std::move(sink)), buffer_(kChunkLength + kChunkLength / 8 + 64) {
  ready_ = deflateInit2(&z_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
  crc_ = crc32(0L, Z_NULL, 0);
  pending_.reserve(kChunkLength);
}

DictzipWriter::~DictzipWriter() { deflateEnd(&z_); }

// Compresses one chunk, ended with a full flush so that a reader inflates it
// alone and meets no end of stream; with last, the final empty block that
// follows the last chunk, outside the table.
bool DictzipWriter::compress(const uint8_t* data, size_t n, bool last) {
  z_.next_in = const_cast<Bytef*>(data);
  z_.avail_in = static_cast<uInt>(n);
  size_t produced = 0;
  int r;
  do {
    z_.next_out = buffer_.data();
    z_.avail_out = static_cast<uInt>(buffer_.size());
    r = deflate(&z_, last ? Z_FINISH : Z_FULL_FLUSH);
    if (r == Z_STREAM_ERROR) return ready_ = false;
    const size_t got = buffer_.size() - z_.avail_out;
    if (got > 0 && !sink_(buffer_.data(), got)) return ready_ = false;
    produced += got;
  } while (z_.avail_out == 0 || (last && r != Z_STREAM_END));
  if (last) return true;
  // The extra field holds 10 bytes and 2 for each chunk, in 16 bits.
  if (produced > 0xFFFF || 10 + 2 * (sizes_.size() + 1) > 0xFFFF) return ready_ = false;
  sizes_.push_back(static_cast<uint32_t>(produced));
  return true;
}

bool DictzipWriter::add(std::string_view data) {
  if (!ready_) return false;
  size_ += data.size();
  for (size_t at = 0; at < data.size() && ready_;) {
    const size_t n = std::min(kChunkLength - pending_.size(), data.size() - at);
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    pending_.append(data, at, n);
    at += n;
    if (pending_.size() == kChunkLength) {
      compress(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size(), false);
      pending_.clear();
    }
  }
  return ready_;
}

bool DictzipWriter::finish(std::vector<uint8_t>& header, std::vector<uint8_t>& trailer) {
  if (!ready_) return false;
  // The rest makes the last chunk; no data at all makes one empty chunk.
  if ((!pending_.empty() || sizes_.empty()) &&
      !compress(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size(), false))
    return false;
  pending_.clear();
  if (!compress(nullptr, 0, true)) return false;
  ready_ = false;
  const size_t chunks = sizes_.size();
  // ID1 ID2, deflate, FEXTRA, no time stamp, best compression, Unix.
  header = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 2, 3};
  put_le16(header, static_cast<uint32_t>(10 + 2 * chunks));  // XLEN
  header.push_back('R');
  header.push_back('A');
  put_le16(header, static_cast<uint32_t>(6 + 2 * chunks));  // LEN
  put_le16(header, 1);                                      // version
  put_le16(header, kChunkLength);
  put_le16(header, static_cast<uint32_t>(chunks));
  for (uint32_t s : sizes_) put_le16(header, s);
  trailer.clear();
  put_le32(trailer, static_cast<uint32_t>(crc_));
  put_le32(trailer, static_cast<uint32_t>(size_ & 0xFFFFFFFFu));
  return true;
}

bool dictzip_compress(std::string_view data, std::vector<uint8_t>& out) {
  std::vector<uint8_t> body, trailer;
  DictzipWriter writer([&body](const uint8_t* bytes, size_t n) {
    body.insert(body.end(), bytes, bytes + n);
    return true;
  });
  if (!writer.add(data) || !writer.finish(out, trailer)) return false;
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), trailer.begin(), trailer.end());
  return true;
}

namespace {

bool write_all(std::FILE* stream, const void* bytes, size_t n) {
  return n == 0 || std::fwrite(bytes, 1, n, stream) == n;
}

void add_number(std::string& record, uint32_t n) {
  uint8_t b[4];
  put_be32(b, n);
  record.append(reinterpret_cast<const char*>(b), 4);
}

uint32_t number_at(std::string_view record, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(record.data()) + at;
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// The records of the export's sorts. Numbers are four bytes, high byte first,
// so that their bytes sort as they do.

// A word that finds an entry: the word, the entry's number and 1 when the
// word is the entry's headword, else 0. In byte order of the words, each
// word's entries in text order.
constexpr size_t kFindTail = 5;
bool find_before(std::string_view a, std::string_view b) {
  const std::string_view wa = a.substr(0, a.size() - kFindTail);
  const std::string_view wb = b.substr(0, b.size() - kFindTail);
  if (wa != wb) return wa < wb;
  return a.substr(wa.size(), 4) < b.substr(wb.size(), 4);
}

// A group, the entries one word finds: the entries' numbers, the group's
// number (its word's place in byte order), the flag of its first find, the
// word, then the count of entries. By the entries, then the group's number.
struct Group {
  std::string_view entries;  // the numbers
  uint32_t number;
  bool by_headword;  // the word is the headword of its first entry
  std::string_view word;
};
Group group_of(std::string_view record) {
  const size_t count = number_at(record, record.size() - 4);
  Group g;
  g.entries = record.substr(0, 4 * count);
  g.number = number_at(record, 4 * count);
  g.by_headword = record[4 * count + 4] == '\1';
  g.word = record.substr(4 * count + 5, record.size() - 4 * count - 9);
  return g;
}
bool group_before(std::string_view a, std::string_view b) {
  const Group x = group_of(a), y = group_of(b);
  if (x.entries != y.entries) return x.entries < y.entries;
  return x.number < y.number;
}

// A record that starts with a number, ordered by it (equal ones as added).
bool number_before(std::string_view a, std::string_view b) {
  return a.substr(0, 4) < b.substr(0, 4);
}

// A word of the index or the synonyms with `tail` bytes of numbers after it,
// in StarDict's order.
template <size_t tail>
bool word_before(std::string_view a, std::string_view b) {
  return stardict_word_before(a.substr(0, a.size() - tail), b.substr(0, b.size() - tail));
}

}  // namespace

std::string export_stardict(BookExport& book, const std::string& dir, Progress& progress,
                            size_t run_bytes) {
  std::vector<dic::Hit> hits;
  std::string failed = book.find_entries(hits);
  if (!failed.empty()) return failed;
  const auto cannot_make = [&dir] {
    return "cannot make a temporary file for " + dir + ": " + std::strerror(errno);
  };
  const auto cannot_write_temporary = [&dir] {
    return "cannot write a temporary file for " + dir + ": " + std::strerror(errno);
  };
  const auto cannot_read_temporary = [&dir] {
    return "cannot read a temporary file for " + dir + ": " + std::strerror(errno);
  };
  // A folder that cannot hold the dictionary is named before any work.
  if (const int problem = folder_problem(dir); problem != 0)
    return dir + ": " + std::strerror(problem);
  // Every list of the export is sorted in runs on a spool (see SpoolSorter):
  // memory holds a run at a time, whatever the size of the book.
  const auto sorter = [&](SpoolSorter::Before before) {
    auto s = std::make_unique<SpoolSorter>(std::move(before), run_bytes);
    return s->open(dir) ? std::move(s) : nullptr;
  };
  Spool texts, places;  // the entries' texts, and each one's place and size
  std::unique_ptr<SpoolSorter> finds = sorter(find_before);
  if (!texts.open(dir) || !places.open(dir) || !finds) return cannot_make();

  // The entries' texts one after another, and the words that find them.
  uint32_t entries = 0;
  std::string text, record;
  const auto add_find = [&](const std::string& word, uint32_t n, bool headword) {
    record = word;
    add_number(record, n);
    record += headword ? '\1' : '\0';
    return finds->add(record);
  };
  for (size_t i = 0; i < hits.size(); ++i) {
    progress.update("entries", i, hits.size());
    const ExportEntry e = book.entry(hits[i]);
    if (e.lines.empty() || e.headword.empty()) continue;
    if (entries >= 0x7FFFFFFFu) return "the book has too many words for StarDict";
    text.clear();
    for (size_t k = 0; k < e.lines.size(); ++k) {
      if (k > 0) text += '\n';
      text += e.lines[k];
    }
    uint8_t place[12];
    put_be32(place, static_cast<uint32_t>(texts.size() >> 32));
    put_be32(place + 4, static_cast<uint32_t>(texts.size()));
    put_be32(place + 8, static_cast<uint32_t>(text.size()));
    if (text.size() > 0xFFFFFFFFu || !texts.append(text) ||
        !places.append(std::string_view(reinterpret_cast<const char*>(place), sizeof place)))
      return cannot_write_temporary();
    if (!add_find(e.headword, entries, true) ||
        (!e.reading.empty() && e.reading != e.headword && !add_find(e.reading, entries, false)))
      return cannot_write_temporary();
    ++entries;
  }
  if (book.read_failed()) return "a read of the book failed";
  if (entries == 0) return "the book has no entries to export";
  std::vector<dic::Hit>().swap(hits);
  if (!finds->finish()) return cannot_write_temporary();

  // The words in byte order, each with the entries it finds in text order:
  // the groups, numbered in that order, then sorted by their entries.
  std::unique_ptr<SpoolSorter> groups = sorter(group_before);
  if (!groups) return cannot_make();
  uint32_t group_count = 0;
  {
    std::string word, entry_numbers;
    bool first_by_headword = false;
    const auto end_group = [&] {
      record = entry_numbers;
      add_number(record, group_count++);
      record += first_by_headword ? '\1' : '\0';
      record += word;
      add_number(record, static_cast<uint32_t>(entry_numbers.size() / 4));
      return groups->add(record);
    };
    std::string find;
    while (finds->next(find)) {
      const std::string_view w = std::string_view(find).substr(0, find.size() - kFindTail);
      if (entry_numbers.empty() || w != word) {
        if (!entry_numbers.empty() && !end_group()) return cannot_write_temporary();
        word = w;
        entry_numbers.clear();
        first_by_headword = find.back() == '\1';
      }
      entry_numbers.append(find, w.size(), 4);
    }
    if (finds->failed()) return cannot_read_temporary();
    if (!end_group() || !groups->finish()) return cannot_write_temporary();
    finds.reset();
  }

  // Readers show one text for a word: each word of the index gets the texts
  // of all the entries it finds, blank lines between them, written once for
  // each set of entries by the first of its words in byte order. A word that
  // finds just the entries of one headword (the reading of one word) is a
  // synonym of that headword instead. The groups of one set of entries meet
  // here, in byte order; the one whose word is the headword of the first
  // entry is that headword.
  std::unique_ptr<SpoolSorter> texts_to_write = sorter(number_before);
  std::unique_ptr<SpoolSorter> synonym_heads = sorter(number_before);
  if (!texts_to_write || !synonym_heads) return cannot_make();
  uint32_t synonyms = 0;
  {
    std::vector<std::string> set;
    const auto end_set = [&] {
      if (set.empty()) return true;
      size_t head = set.size();
      for (size_t k = 0; k < set.size(); ++k)
        if (group_of(set[k]).by_headword) head = k;
      // The text's writer, the entries, then each word of the index that
      // shows the text: its group's number and the word.
      const Group first = group_of(set[head == set.size() ? 0 : head]);
      record.clear();
      add_number(record, first.number);
      add_number(record, static_cast<uint32_t>(first.entries.size() / 4));
      record += first.entries;
      for (size_t k = 0; k < set.size(); ++k) {
        const Group g = group_of(set[k]);
        if (head != set.size() && k != head) {
          std::string synonym;
          add_number(synonym, first.number);
          synonym += g.word;
          ++synonyms;
          if (!synonym_heads->add(synonym)) return false;
          continue;
        }
        add_number(record, g.number);
        add_number(record, static_cast<uint32_t>(g.word.size()));
        record += g.word;
      }
      set.clear();
      return texts_to_write->add(record);
    };
    std::string group;
    while (groups->next(group)) {
      if (!set.empty() && group_of(set.back()).entries != group_of(group).entries && !end_set())
        return cannot_write_temporary();
      set.push_back(std::move(group));
    }
    if (groups->failed()) return cannot_read_temporary();
    if (!end_set() || !texts_to_write->finish() || !synonym_heads->finish())
      return cannot_write_temporary();
    groups.reset();
  }

  // The texts in the byte order of their writers, compressed as they are put
  // together; each word of the index goes on with the place of its text.
  Spool body;
  if (!body.open(dir)) return cannot_make();
  std::unique_ptr<SpoolSorter> index = sorter(word_before<12>);
  if (!index) return cannot_make();
  DictzipWriter dz([&body](const uint8_t* bytes, size_t n) {
    return body.append(std::string_view(reinterpret_cast<const char*>(bytes), n));
  });
  {
    std::string piece, place;
    while (texts_to_write->next(record)) {
      const std::string_view r = record;
      const size_t count = number_at(r, 4);
      if (r.size() < 8 + 4 * count) return cannot_read_temporary();
      const uint64_t start = dz.size();
      for (size_t k = 0; k < count; ++k) {
        if (!places.read(uint64_t{12} * number_at(r, 8 + 4 * k), 12, place))
          return cannot_read_temporary();
        const uint64_t at = uint64_t{number_at(place, 0)} << 32 | number_at(place, 4);
        if (!texts.read(at, number_at(place, 8), piece)) return cannot_read_temporary();
        if ((k > 0 && !dz.add("\n\n")) || !dz.add(piece))
          return "cannot compress the text (" + std::string(std::strerror(errno)) + ")";
      }
      if (dz.size() > 0xFFFFFFFFu) return "the text is too large for StarDict";
      for (size_t at = 8 + 4 * count; at + 8 <= r.size();) {
        const uint32_t number = number_at(r, at), length = number_at(r, at + 4);
        if (r.size() - at - 8 < length) return cannot_read_temporary();
        std::string word(r.substr(at + 8, length));
        add_number(word, static_cast<uint32_t>(start));
        add_number(word, static_cast<uint32_t>(dz.size() - start));
        add_number(word, number);
        if (!index->add(word)) return cannot_write_temporary();
        at += 8 + length;
      }
    }
    if (texts_to_write->failed()) return cannot_read_temporary();
    if (!index->finish()) return cannot_write_temporary();
    texts_to_write.reset();
  }
  std::vector<uint8_t> dz_header, dz_trailer;
  if (!dz.finish(dz_header, dz_trailer)) return "the text is too large for dictzip";

  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return "cannot make " + dir + ": " + std::strerror(errno);
  const std::string base = dir + "/" + last_component(dir);
  OutputFile ifo_file, idx_file, dz_file, syn_file;
  const auto cannot_write = [](const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
  };

  // The index in StarDict's order; each word's place in it goes on, by its
  // group's number, to the synonyms that lead to it.
  uint64_t idx_size = 0;
  uint32_t words = 0;
  std::unique_ptr<SpoolSorter> places_in_index = sorter(number_before);
  if (!places_in_index) return cannot_make();
  if (!idx_file.open(base + ".idx")) return cannot_write(base + ".idx");
  while (index->next(record)) {
    const std::string_view w = std::string_view(record).substr(0, record.size() - 12);
    uint8_t tail[9] = {0};
    std::memcpy(tail + 1, record.data() + w.size(), 8);
    if (!write_all(idx_file.stream(), w.data(), w.size()) ||
        !write_all(idx_file.stream(), tail, sizeof tail))
      return cannot_write(base + ".idx");
    idx_size += w.size() + sizeof tail;
    std::string place = record.substr(w.size() + 8, 4);
    add_number(place, words++);
    if (!places_in_index->add(place)) return cannot_write_temporary();
  }
  if (index->failed()) return cannot_read_temporary();
  if (!places_in_index->finish()) return cannot_write_temporary();
  index.reset();

  // The synonyms, each given its headword's place, in StarDict's order.
  if (synonyms > 0) {
    std::unique_ptr<SpoolSorter> synonym_words = sorter(word_before<4>);
    if (!synonym_words) return cannot_make();
    std::string place;
    bool more = places_in_index->next(place);
    while (synonym_heads->next(record)) {
      while (more && place.compare(0, 4, record, 0, 4) < 0) more = places_in_index->next(place);
      if (!more || place.compare(0, 4, record, 0, 4) != 0) return cannot_read_temporary();
      std::string synonym = record.substr(4);
      synonym.append(place, 4, 4);
      if (!synonym_words->add(synonym)) return cannot_write_temporary();
    }
    if (synonym_heads->failed() || places_in_index->failed()) return cannot_read_temporary();
    if (!synonym_words->finish()) return cannot_write_temporary();
    if (!syn_file.open(base + ".syn")) return cannot_write(base + ".syn");
    while (synonym_words->next(record)) {
      const std::string_view w = std::string_view(record).substr(0, record.size() - 4);
      uint8_t tail[5] = {0};
      std::memcpy(tail + 1, record.data() + w.size(), 4);
      if (!write_all(syn_file.stream(), w.data(), w.size()) ||
          !write_all(syn_file.stream(), tail, sizeof tail))
        return cannot_write(base + ".syn");
    }
    if (synonym_words->failed()) return cannot_read_temporary();
  }
  std::string piece;
  if (!dz_file.open(base + ".dict.dz") ||
      !write_all(dz_file.stream(), dz_header.data(), dz_header.size()))
    return cannot_write(base + ".dict.dz");
  for (uint64_t at = 0; at < body.size(); at += kChunkLength) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkLength, body.size() - at));
    if (!body.read(at, n, piece))
      return "cannot read a temporary file for " + dir + ": " + std::strerror(errno);
    if (!write_all(dz_file.stream(), piece.data(), piece.size()))
      return cannot_write(base + ".dict.dz");
  }
  if (!write_all(dz_file.stream(), dz_trailer.data(), dz_trailer.size()))
    return cannot_write(base + ".dict.dz");

  std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\n";
  std::string title = book.title();
  if (title.empty()) title = last_component(dir);
  ifo += "bookname=" + title + "\n";
  ifo += "wordcount=" + std::to_string(words) + "\n";
  if (synonyms > 0) ifo += "synwordcount=" + std::to_string(synonyms) + "\n";
  ifo += "idxfilesize=" + std::to_string(idx_size) + "\n";
  ifo += "sametypesequence=m\n";
  if (!ifo_file.open(base + ".ifo") || !write_all(ifo_file.stream(), ifo.data(), ifo.size()))
    return cannot_write(base + ".ifo");

  std::vector<Companion> companions = {{base + ".idx", &idx_file},
                                       {base + ".dict.dz", &dz_file},
                                       {base + ".syn", synonyms == 0 ? nullptr : &syn_file},
                                       {base + ".dict", nullptr}};
  progress.erase();
  if (!commit_set(ifo_file, companions, failed))
    return "cannot write " + (failed.empty() ? base + ".ifo" : failed) + ": " +
           std::strerror(errno);
  return "";
}

}  // namespace authoring
