#include "text/media_data.h"

#include "book/book_access.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "codec/byte_order.h"
#include "codec/mono_bitmap.h"
#include "platform/named_file.h"
#include "search/index_table.h"
#include "search/searcher.h"
#include "text/display.h"

namespace dic {
namespace {

constexpr long kBlockBytes = 2048;
// The index table's types of the areas that hold a book's pictures and
// sounds.
constexpr uint8_t kPictureArea = 0xD2;
constexpr uint8_t kSoundArea = 0xD8;

// True when the n bytes from the position on lie in an area of that type
// the book's index table lists: a picture or sound elsewhere (in a file
// of its own, which is not read) is not looked for among the text's blocks.
bool in_area(const Display& display, uint8_t type, const TextPosition& at, long long n) {
  const IndexTableState& table = display.searcher.index_table;
  const long long first = static_cast<long long>(at.block) * kBlockBytes + at.offset;
  const int entries = table.book_entries < 0                  ? 0
                      : table.book_entries > kMaxIndexEntries ? kMaxIndexEntries
                                                              : table.book_entries;
  for (int i = 0; i < entries; ++i) {
    const IndexEntry& e = table.entries[i];
    if (e.type != type) continue;
    const long long start = static_cast<long long>(e.start_block) * kBlockBytes;
    const long long end = start + static_cast<long long>(e.block_count) * kBlockBytes;
    if (first >= start && n <= end - first) return true;
  }
  return false;
}

// Puts the book's byte stream back where it was: a picture drawn inline is
// read while the text decoder is in the middle of the page that shows it.
class StreamKept {
 public:
  explicit StreamKept(BookAccess& book) : book_(book), kept_(book.disc_directory.stream) {}
  ~StreamKept() {
    // The block the stream was in is read again (from the cache); should
    // that fail, the stream goes on at the next block.
    if (kept_.position < kBlockBytes && read_block(book_, kept_.next_block - 1) != 0)
      kept_.position = kBlockBytes;
    book_.disc_directory.stream = kept_;
  }
  StreamKept(const StreamKept&) = delete;
  StreamKept& operator=(const StreamKept&) = delete;

 private:
  BookAccess& book_;
  BlockStream kept_;
};

// Reads n bytes from the position on; false when the book ends first or a
// block cannot be read. The byte stream is left where it was.
bool read_at(Display& display, const TextPosition& at, long n, std::string& bytes) {
  bytes.clear();
  StreamKept kept(display.searcher.book);
  // A BCD offset may count past its block's end.
  const uint32_t block = at.block + at.offset / kBlockBytes;
  const uint16_t offset = static_cast<uint16_t>(at.offset % kBlockBytes);
  if (open_block_stream(display.searcher.book, block, offset) != 0) return false;
  bytes.reserve(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const int c = stream_get_byte(display.searcher.book);
    if (c < 0) return false;
    bytes.push_back(static_cast<char>(c));
  }
  return true;
}

// The file the catalog names for the subbook's pictures (or sounds), or
// nullptr when they are in the book file.
const char* media_file(const Display& display, uint8_t area) {
  const DictionaryEntry* e = display.registry.current;
  if (e == nullptr) return nullptr;
  const char* file = area == kPictureArea ? e->picture_file : e->sound_file;
  return file != nullptr && *file != '\0' ? file : nullptr;
}

// Reads n bytes from the position on (block 1 is the file's first 2048
// bytes) out of a file of its own, or only checks that the file holds them
// when bytes is nullptr; "" or why they cannot be read: "truncated" when
// the file ends first.
std::string read_from_file(const char* name, const TextPosition& at, long long n,
                           std::string* bytes) {
  if (bytes) bytes->clear();
  if (at.block == 0) return "no position";
  platform::NamedFile file;
  uint64_t size = 0;
  if (!file.open(name) || !file.size(&size)) return std::string(name) + ": " + file.reason();
  const uint64_t first = (uint64_t{at.block} - 1) * kBlockBytes + at.offset;
  if (first >= size) return std::string("past the end of ") + name;
  if (n < 0 || static_cast<uint64_t>(n) > size - first) return "truncated";
  if (!bytes) return "";
  if (!file.seek(first)) return std::string(name) + ": " + file.reason();
  bytes->resize(static_cast<size_t>(n));
  size_t got = 0;
  while (got < bytes->size()) {
    const long r = file.read(&(*bytes)[got], bytes->size() - got);
    if (r < 0) return std::string(name) + ": " + file.reason();
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  if (got != bytes->size()) {
    bytes->clear();
    return "truncated";
  }
  return "";
}

// Reads n bytes of a picture (or sound) from the position on, or only
// checks that they are there when bytes is nullptr: out of the file the
// catalog names for them, or else out of the book file's area for them. ""
// or why they cannot be read ("truncated" when they run past the file or
// the area).
std::string read_media(Display& display, uint8_t area, const TextPosition& at, long long n,
                       std::string* bytes) {
  if (const char* file = media_file(display, area)) return read_from_file(file, at, n, bytes);
  if (bytes) bytes->clear();
  if (!in_area(display, area, at, 1))
    return area == kPictureArea ? "not in the book's picture area" : "not in the book's sound area";
  if (!in_area(display, area, at, n)) return "truncated";
  if (bytes && !read_at(display, at, static_cast<long>(n), *bytes)) return "cannot be read";
  return "";
}

uint32_t le32(const std::string& s, size_t at) {
  return codec::read_le32(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

void put_le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

const MediaItem* page_media(const Display& display, MediaKind kind, int n) {
  const MediaList& media = display.text_decoder.media;
  int count = media.count < 0 ? 0 : media.count > kMediaSlots ? kMediaSlots : media.count;
  for (int i = 0; i < count; ++i) {
    if (media.items[i].kind == kind && --n == 0) return &media.items[i];
  }
  return nullptr;
}

std::string picture_length(Display& display, const MediaItem& item, long& length) {
  length = 0;
  // The data begins with "data" and its length, low byte first.
  std::string header;
  std::string problem = read_media(display, kPictureArea, item.start, 8, &header);
  if (problem == "truncated" && !media_file(display, kPictureArea))
    return "not in the book's picture area";
  if (!problem.empty()) return problem;
  if (header.compare(0, 4, "data") != 0) return "no picture there";
  const uint32_t n = le32(header, 4);
  if (n == 0) return "empty";
  if (n > kMaxMediaBytes) return "too large";
  problem = read_media(display, kPictureArea, item.start, 8 + static_cast<long long>(n), nullptr);
  if (!problem.empty()) return problem;
  length = static_cast<long>(n);
  return "";
}

std::string read_picture(Display& display, const MediaItem& item, std::string& bytes) {
  bytes.clear();
  long length = 0;
  const std::string problem = picture_length(display, item, length);
  if (!problem.empty()) return problem;
  // The header and the data, read as one so that both lie in the file or area.
  std::string data;
  const std::string cut = read_media(display, kPictureArea, item.start, 8 + length, &data);
  if (!cut.empty()) return cut;
  bytes = data.substr(8);
  return "";
}

std::string read_monochrome(Display& display, const MediaItem& item, std::string& bits) {
  bits.clear();
  if (item.width == 0 || item.height == 0) return "empty";
  const long long n = codec::mono_bitmap_bytes(item.width, item.height);
  if (n < 0) return "too large";
  if (item.start.block == 0) return "no position";
  // Monochrome graphics lie among the book's own blocks, where no area is
  // listed for them: the book file's end bounds them.
  if (const char* file = media_file(display, kPictureArea))
    return read_from_file(file, item.start, n, &bits);
  if (!read_at(display, item.start, static_cast<long>(n), bits)) {
    bits.clear();
    return "truncated";
  }
  return "";
}

std::string read_sound(Display& display, const MediaItem& item, std::string& bytes) {
  // The end is the sound's last byte.
  const long long length =
      (static_cast<long long>(item.end.block) - item.start.block) * kBlockBytes + item.end.offset -
      item.start.offset + 1;
  if (length <= 0) return "empty";
  if (length > kMaxMediaBytes) return "too large";
  std::string data;
  const std::string problem = read_media(display, kSoundArea, item.start, length, &data);
  bytes.clear();
  if (!problem.empty()) return problem;
  if (item.sound_type == 1 && data.compare(0, 4, "RIFF") != 0) {
    bytes = "RIFF";
    put_le32(bytes, static_cast<uint32_t>(data.size() + 4));
    bytes += "WAVE";
  }
  bytes += data;
  return "";
}

}  // namespace dic
