// The StarDict export.
#include "authoring/stardict.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// An entry's text in the spool.
struct EntryText {
  uint64_t at;
  uint32_t size;
};

bool write_all(std::FILE* stream, const void* bytes, size_t n) {
  return n == 0 || std::fwrite(bytes, 1, n, stream) == n;
}

std::string with_number(std::string_view word, uint32_t n) {
  std::string record(word);
  record.resize(word.size() + 4);
  put_be32(reinterpret_cast<uint8_t*>(record.data()) + word.size(), n);
  return record;
}

uint32_t number_at(std::string_view record, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(record.data()) + at;
  return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// A word that finds an entry: the word, the entry's number (high byte first)
// and 1 when the word is the entry's headword, else 0. In byte order of the
// words, each word's entries in text order.
constexpr size_t kFindTail = 5;

bool find_before(std::string_view a, std::string_view b) {
  const std::string_view wa = a.substr(0, a.size() - kFindTail);
  const std::string_view wb = b.substr(0, b.size() - kFindTail);
  if (wa != wb) return wa < wb;
  return a.substr(wa.size(), 4) < b.substr(wb.size(), 4);
}

// A word of the index or the synonyms and its group's number, in StarDict's
// order.
bool word_before(std::string_view a, std::string_view b) {
  return stardict_word_before(a.substr(0, a.size() - 4), b.substr(0, b.size() - 4));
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
  Spool texts;
  SpoolSorter by_word(find_before, run_bytes);
  if (!texts.open(dir) || !by_word.open(dir)) return cannot_make();

  // The entries' texts one after another in the spool, and the words that
  // find them sorted in runs: memory holds a run of words, not all of them.
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  std::vector<EntryText> entries;
  std::string text, record;
  const auto add_find = [&](const std::string& word, uint32_t n, bool headword) {
    record = with_number(word, n);
    record += headword ? '\1' : '\0';
    return by_word.add(record);
  };
  for (size_t i = 0; i < hits.size(); ++i) {
    progress.update("entries", i, hits.size());
    const ExportEntry e = book.entry(hits[i]);
    if (e.lines.empty() || e.headword.empty()) continue;
    if (entries.size() >= kNone / 2) return "the book has too many words for StarDict";
    const uint32_t n = static_cast<uint32_t>(entries.size());
    text.clear();
    for (size_t k = 0; k < e.lines.size(); ++k) {
      if (k > 0) text += '\n';
      text += e.lines[k];
    }
    const EntryText t{texts.size(), static_cast<uint32_t>(text.size())};
    if (text.size() > 0xFFFFFFFFu || !texts.append(text)) return cannot_write_temporary();
    entries.push_back(t);
    if (!add_find(e.headword, n, true) ||
        (!e.reading.empty() && e.reading != e.headword && !add_find(e.reading, n, false)))
      return cannot_write_temporary();
  }
  if (book.read_failed()) return "a read of the book failed";
  if (entries.empty()) return "the book has no entries to export";
  std::vector<dic::Hit>().swap(hits);
  if (!by_word.finish()) return cannot_write_temporary();

  // The words in byte order, each word's entries in text order: a group of
  // entries for each word, numbered in that order. The words go on, with
  // their group's number, into runs in StarDict's order.
  SpoolSorter by_order(word_before, run_bytes);
  if (!by_order.open(dir)) return cannot_make();
  std::vector<uint32_t> found;     // the entries of each group, one group after another
  std::vector<uint32_t> group_at;  // the first of each group in found, then the end
  std::vector<bool> by_headword;   // whether a group's word is the headword of its first entry
  std::vector<uint32_t> headword_group(entries.size(), kNone);  // each entry's headword's group
  std::string word;
  while (by_word.next(record)) {
    const std::string_view w = std::string_view(record).substr(0, record.size() - kFindTail);
    const uint32_t n = number_at(record, w.size());
    const bool headword = record.back() == '\1';
    if (group_at.empty() || w != word) {
      word = w;
      group_at.push_back(static_cast<uint32_t>(found.size()));
      by_headword.push_back(headword);
      if (!by_order.add(with_number(w, static_cast<uint32_t>(group_at.size() - 1))))
        return cannot_write_temporary();
    }
    if (headword) headword_group[n] = static_cast<uint32_t>(group_at.size() - 1);
    found.push_back(n);
  }
  if (by_word.failed()) return cannot_read_temporary();
  if (!by_order.finish()) return cannot_write_temporary();
  const uint32_t groups = static_cast<uint32_t>(group_at.size());
  group_at.push_back(static_cast<uint32_t>(found.size()));
  const auto same_entries = [&](uint32_t g, uint32_t h) {
    return std::equal(found.begin() + group_at[g], found.begin() + group_at[g + 1],
                      found.begin() + group_at[h], found.begin() + group_at[h + 1]);
  };

  // Readers show one text for a word: each word of the index gets the texts
  // of all the entries it finds, blank lines between them, written once for
  // each set of entries. A word that finds just the entries of one headword
  // (the reading of one word) is a synonym of that headword instead.
  std::vector<uint32_t> synonym_of(groups, kNone);  // the headword's group
  std::vector<uint32_t> indexed;                    // the groups of the index
  for (uint32_t g = 0; g < groups; ++g) {
    if (!by_headword[g]) {
      const uint32_t h = headword_group[found[group_at[g]]];
      if (h != kNone && same_entries(g, h)) {
        synonym_of[g] = h;
        continue;
      }
    }
    indexed.push_back(g);
  }
  std::vector<bool>().swap(by_headword);
  std::vector<uint32_t>().swap(headword_group);
  // The first word (in byte order) of each set of entries writes its text;
  // the others share it.
  std::vector<uint32_t> writer(groups, kNone);
  {
    std::vector<uint32_t> by_entries = indexed;
    const auto entries_before = [&](uint32_t g, uint32_t h) {
      return std::lexicographical_compare(
          found.begin() + group_at[g], found.begin() + group_at[g + 1], found.begin() + group_at[h],
          found.begin() + group_at[h + 1]);
    };
    std::stable_sort(by_entries.begin(), by_entries.end(), entries_before);
    for (size_t i = 0; i < by_entries.size(); ++i)
      writer[by_entries[i]] = i > 0 && same_entries(by_entries[i - 1], by_entries[i])
                                  ? writer[by_entries[i - 1]]
                                  : by_entries[i];
  }

  // The texts, compressed as they are put together.
  Spool body;
  if (!body.open(dir)) return cannot_make();
  DictzipWriter dz([&body](const uint8_t* bytes, size_t n) {
    return body.append(std::string_view(reinterpret_cast<const char*>(bytes), n));
  });
  std::vector<uint32_t> text_offset(groups, 0), text_size(groups, 0);
  std::string piece;
  for (uint32_t g : indexed) {
    if (writer[g] != g) {
      text_offset[g] = text_offset[writer[g]];
      text_size[g] = text_size[writer[g]];
      continue;
    }
    const uint64_t start = dz.size();
    for (uint32_t f = group_at[g]; f < group_at[g + 1]; ++f) {
      const EntryText& t = entries[found[f]];
      if (!texts.read(t.at, t.size, piece)) return cannot_read_temporary();
      if ((f > group_at[g] && !dz.add("\n\n")) || !dz.add(piece))
        return "cannot compress the text (" + std::string(std::strerror(errno)) + ")";
    }
    if (dz.size() > 0xFFFFFFFFu) return "the text is too large for StarDict";
    text_offset[g] = static_cast<uint32_t>(start);
    text_size[g] = static_cast<uint32_t>(dz.size() - start);
  }
  std::vector<uint8_t> dz_header, dz_trailer;
  if (!dz.finish(dz_header, dz_trailer)) return "the text is too large for dictzip";
  std::vector<uint32_t>().swap(indexed);
  std::vector<uint32_t>().swap(writer);
  std::vector<uint32_t>().swap(found);
  std::vector<uint32_t>().swap(group_at);
  std::vector<EntryText>().swap(entries);

  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return "cannot make " + dir + ": " + std::strerror(errno);
  const std::string base = dir + "/" + last_component(dir);
  OutputFile ifo_file, idx_file, dz_file, syn_file;
  const auto cannot_write = [](const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
  };

  // The index in StarDict's order, as the runs merge; the synonyms, met in
  // the same order, wait in a spool of their own until every headword has
  // its place in the index.
  uint64_t idx_size = 0;
  uint32_t words = 0, synonyms = 0;
  std::vector<uint32_t> position(groups, 0);
  SpoolSorter synonym_words(word_before, run_bytes);
  if (!synonym_words.open(dir)) return cannot_make();
  if (!idx_file.open(base + ".idx")) return cannot_write(base + ".idx");
  while (by_order.next(record)) {
    const std::string_view w = std::string_view(record).substr(0, record.size() - 4);
    const uint32_t g = number_at(record, w.size());
    if (synonym_of[g] != kNone) {
      ++synonyms;
      if (!synonym_words.add(record)) return cannot_write_temporary();
      continue;
    }
    position[g] = words++;
    uint8_t tail[9] = {0};
    put_be32(tail + 1, text_offset[g]);
    put_be32(tail + 5, text_size[g]);
    if (!write_all(idx_file.stream(), w.data(), w.size()) ||
        !write_all(idx_file.stream(), tail, sizeof tail))
      return cannot_write(base + ".idx");
    idx_size += w.size() + sizeof tail;
  }
  if (by_order.failed()) return cannot_read_temporary();
  if (!synonym_words.finish()) return cannot_write_temporary();
  if (synonyms > 0) {
    if (!syn_file.open(base + ".syn")) return cannot_write(base + ".syn");
    while (synonym_words.next(record)) {
      const std::string_view w = std::string_view(record).substr(0, record.size() - 4);
      uint8_t tail[5] = {0};
      put_be32(tail + 1, position[synonym_of[number_at(record, w.size())]]);
      if (!write_all(syn_file.stream(), w.data(), w.size()) ||
          !write_all(syn_file.stream(), tail, sizeof tail))
        return cannot_write(base + ".syn");
    }
    if (synonym_words.failed()) return cannot_read_temporary();
  }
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
