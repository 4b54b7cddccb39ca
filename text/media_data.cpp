#include "text/media_data.h"

#include "book/disc_directory.h"
#include "codec/byte_order.h"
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

// Reads n bytes from the position on; false when the book ends first or a
// block cannot be read.
bool read_at(Display& display, const TextPosition& at, long n, std::string& bytes) {
  bytes.clear();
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
  if (!in_area(display, kPictureArea, item.start, 8)) return "not in the book's picture area";
  // The data begins with "data" and its length, low byte first.
  std::string header;
  if (!read_at(display, item.start, 8, header)) return "cannot be read";
  if (header.compare(0, 4, "data") != 0) return "no picture there";
  const uint32_t n = le32(header, 4);
  if (n == 0) return "empty";
  if (n > kMaxMediaBytes) return "too large";
  if (!in_area(display, kPictureArea, item.start, 8 + static_cast<long long>(n)))
    return "truncated";
  length = static_cast<long>(n);
  return "";
}

std::string read_picture(Display& display, const MediaItem& item, std::string& bytes) {
  long length = 0;
  const std::string problem = picture_length(display, item, length);
  if (!problem.empty()) return problem;
  TextPosition data = item.start;
  long offset = static_cast<long>(data.offset) + 8;
  data.block += static_cast<uint32_t>(offset / kBlockBytes);
  data.offset = static_cast<uint16_t>(offset % kBlockBytes);
  if (!read_at(display, data, length, bytes)) return "truncated";
  return "";
}

std::string read_sound(Display& display, const MediaItem& item, std::string& bytes) {
  // The end is the sound's last byte.
  const long long length =
      (static_cast<long long>(item.end.block) - item.start.block) * kBlockBytes + item.end.offset -
      item.start.offset + 1;
  if (length <= 0) return "empty";
  if (length > kMaxMediaBytes) return "too large";
  if (!in_area(display, kSoundArea, item.start, length)) return "not in the book's sound area";
  std::string data;
  if (!read_at(display, item.start, static_cast<long>(length), data)) return "truncated";
  bytes.clear();
  if (item.sound_type == 1 && data.compare(0, 4, "RIFF") != 0) {
    bytes = "RIFF";
    put_le32(bytes, static_cast<uint32_t>(data.size() + 4));
    bytes += "WAVE";
  }
  bytes += data;
  return "";
}

}  // namespace dic
