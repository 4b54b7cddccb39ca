// The StarDict export.
#include "authoring/stardict.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "authoring/big_endian.h"
#include "authoring/book_export.h"
#include "authoring/files.h"
#include "authoring/progress.h"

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

void append_be32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  out.insert(out.end(), b, b + 4);
}

bool write_bytes(OutputFile& file, const std::string& path, const void* bytes, size_t n) {
  if (!file.open(path)) return false;
  if (n > 0 && std::fwrite(bytes, 1, n, file.stream()) != n) return false;
  return true;
}

// The last component of a path, without trailing slashes.
std::string last_component(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

bool stardict_word_before(const std::string& a, const std::string& b) {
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

bool dictzip_compress(const std::string& data, std::vector<uint8_t>& out) {
  const size_t chunks = data.empty() ? 1 : (data.size() + kChunkLength - 1) / kChunkLength;
  // The extra field holds 10 bytes and 2 for each chunk, in 16 bits.
  if (10 + 2 * chunks > 0xFFFF) return false;
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::vector<uint8_t> body;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> buffer(kChunkLength + kChunkLength / 8 + 64);
  // Each chunk ends with a full flush, the last one too, so that a reader
  // inflating any chunk alone meets no end of stream; the final empty block
  // follows the last chunk, outside the table.
  for (size_t c = 0; c <= chunks; ++c) {
    const bool finish = c == chunks;
    const size_t at = finish ? data.size() : c * kChunkLength;
    const size_t n = finish ? 0 : std::min(kChunkLength, data.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(n);
    size_t produced = 0;
    int r;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      r = deflate(&z, finish ? Z_FINISH : Z_FULL_FLUSH);
      if (r == Z_STREAM_ERROR) {
        deflateEnd(&z);
        return false;
      }
      const size_t got = buffer.size() - z.avail_out;
      body.insert(body.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
      produced += got;
    } while (z.avail_out == 0 || (finish && r != Z_STREAM_END));
    if (finish) break;
    if (produced > 0xFFFF) {
      deflateEnd(&z);
      return false;
    }
    sizes.push_back(static_cast<uint32_t>(produced));
  }
  deflateEnd(&z);
  // ID1 ID2, deflate, FEXTRA, no time stamp, best compression, Unix.
  out = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 2, 3};
  put_le16(out, static_cast<uint32_t>(10 + 2 * chunks));  // XLEN
  out.push_back('R');
  out.push_back('A');
  put_le16(out, static_cast<uint32_t>(6 + 2 * chunks));  // LEN
  put_le16(out, 1);                                      // version
  put_le16(out, kChunkLength);
  put_le16(out, static_cast<uint32_t>(chunks));
  for (uint32_t s : sizes) put_le16(out, s);
  out.insert(out.end(), body.begin(), body.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < data.size(); at += 1u << 30) {
    const size_t n = std::min<size_t>(1u << 30, data.size() - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
  }
  put_le32(out, static_cast<uint32_t>(crc));
  put_le32(out, static_cast<uint32_t>(data.size() & 0xFFFFFFFFu));
  return true;
}

std::string export_stardict(BookExport& book, const std::string& dir, Progress& progress) {
  std::vector<dic::Hit> hits;
  std::string failed = book.find_entries(hits);
  if (!failed.empty()) return failed;

  // The entries' texts one after another, and the words that find them.
  std::string texts;
  std::vector<std::pair<size_t, size_t>> text_at;  // offset and size of each entry's
  std::vector<std::string> headwords;
  std::map<std::string, std::vector<uint32_t>> finds;  // word: its entries in text order
  for (size_t i = 0; i < hits.size(); ++i) {
    progress.update("entries", i, hits.size());
    const ExportEntry e = book.entry(hits[i]);
    if (e.lines.empty() || e.headword.empty()) continue;
    const uint32_t n = static_cast<uint32_t>(text_at.size());
    const size_t start = texts.size();
    for (size_t k = 0; k < e.lines.size(); ++k) {
      if (k > 0) texts += '\n';
      texts += e.lines[k];
    }
    text_at.push_back({start, texts.size() - start});
    headwords.push_back(e.headword);
    finds[e.headword].push_back(n);
    if (!e.reading.empty() && e.reading != e.headword) {
      std::vector<uint32_t>& by_reading = finds[e.reading];
      if (by_reading.empty() || by_reading.back() != n) by_reading.push_back(n);
    }
  }
  if (book.read_failed()) return "a read of the book failed";
  if (text_at.empty()) return "the book has no entries to export";

  // Readers show one text for a word: each word of the index gets the texts
  // of all the entries it finds, blank lines between them, written once for
  // each set of entries. A word that finds just the entries of one headword
  // (the reading of one word) is a synonym of that headword instead.
  struct Word {
    std::string word;
    uint32_t offset = 0, size = 0;
  };
  std::vector<Word> words;
  std::vector<std::pair<std::string, std::string>> synonyms;  // word, headword
  std::map<std::vector<uint32_t>, std::pair<uint32_t, uint32_t>> written;
  std::string dict;
  for (const auto& [word, entries] : finds) {
    const std::string& headword = headwords[entries.front()];
    if (headword != word && finds.at(headword) == entries) {
      synonyms.push_back({word, headword});
      continue;
    }
    auto at = written.find(entries);
    if (at == written.end()) {
      const size_t start = dict.size();
      for (size_t k = 0; k < entries.size(); ++k) {
        if (k > 0) dict += "\n\n";
        dict.append(texts, text_at[entries[k]].first, text_at[entries[k]].second);
      }
      if (dict.size() > 0xFFFFFFFFu) return "the text is too large for StarDict";
      at = written
               .insert({entries,
                        {static_cast<uint32_t>(start), static_cast<uint32_t>(dict.size() - start)}})
               .first;
    }
    words.push_back({word, at->second.first, at->second.second});
  }
  std::string().swap(texts);

  // The index in StarDict's order; each synonym names its headword's place.
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    return stardict_word_before(a.word, b.word);
  });
  std::map<std::string, uint32_t> position;
  std::vector<uint8_t> idx;
  for (uint32_t p = 0; p < words.size(); ++p) {
    const Word& w = words[p];
    position[w.word] = p;
    idx.insert(idx.end(), w.word.begin(), w.word.end());
    idx.push_back(0);
    append_be32(idx, w.offset);
    append_be32(idx, w.size);
  }
  std::stable_sort(synonyms.begin(), synonyms.end(), [](const auto& a, const auto& b) {
    return stardict_word_before(a.first, b.first);
  });
  std::vector<uint8_t> syn;
  for (const auto& [word, headword] : synonyms) {
    syn.insert(syn.end(), word.begin(), word.end());
    syn.push_back(0);
    append_be32(syn, position.at(headword));
  }
  std::vector<uint8_t> dz;
  if (!dictzip_compress(dict, dz)) return "the text is too large for dictzip";

  std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\n";
  std::string title = book.title();
  if (title.empty()) title = last_component(dir);
  ifo += "bookname=" + title + "\n";
  ifo += "wordcount=" + std::to_string(words.size()) + "\n";
  if (!synonyms.empty()) ifo += "synwordcount=" + std::to_string(synonyms.size()) + "\n";
  ifo += "idxfilesize=" + std::to_string(idx.size()) + "\n";
  ifo += "sametypesequence=m\n";

  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    return "cannot make " + dir + ": " + std::strerror(errno);
  const std::string base = dir + "/" + last_component(dir);
  OutputFile ifo_file, idx_file, dz_file, syn_file;
  struct Part {
    OutputFile* file;
    std::string path;
    const void* bytes;
    size_t size;
  };
  const Part parts[] = {
      {&ifo_file, base + ".ifo", ifo.data(), ifo.size()},
      {&idx_file, base + ".idx", idx.data(), idx.size()},
      {&dz_file, base + ".dict.dz", dz.data(), dz.size()},
      {&syn_file, base + ".syn", syn.data(), syn.size()},
  };
  for (const Part& p : parts) {
    if (p.file == &syn_file && synonyms.empty()) continue;
    if (!write_bytes(*p.file, p.path, p.bytes, p.size))
      return "cannot write " + p.path + ": " + std::strerror(errno);
  }
  std::vector<Companion> companions = {{base + ".idx", &idx_file},
                                       {base + ".dict.dz", &dz_file},
                                       {base + ".syn", synonyms.empty() ? nullptr : &syn_file},
                                       {base + ".dict", nullptr}};
  progress.erase();
  if (!commit_set(ifo_file, companions, failed))
    return "cannot write " + (failed.empty() ? base + ".ifo" : failed) + ": " +
           std::strerror(errno);
  return "";
}

}  // namespace authoring
