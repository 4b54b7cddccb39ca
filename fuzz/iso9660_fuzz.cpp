// Fuzz target: ISO 9660 directories. The input is a small ISO 9660 image
// from sector 16 on (its first 16 sectors read as zeros). Every directory
// reachable from the root is listed, and the image is opened as a book path
// (-f) and as a drive, and each subbook found is selected.
//
// The mutator damages one directory at a time: it picks a directory's first
// sector from the image's path table (or the root's record in the primary
// volume descriptor) and changes that alone, with libFuzzer's own mutations
// of the sector's bytes or with changes to its records' fields (lengths,
// name lengths, extents, sizes, flags), records moved to the sector's end,
// and runs of one byte filled to the sector's end, as a damaged sector
// reads. The rest of the image stays as the seeds have it, so that the
// volume opens and its directories are reached.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "book/book_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "fuzz/fresh_state.h"
#include "fuzz/scratch.h"
#include "platform/cdrom.h"
#include "platform/console.h"
#include "platform/iso9660.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr size_t kSector = 2048;
constexpr uint32_t kFirstSector = 16;  // the input's first byte is sector 16's
constexpr size_t kRootRecord = 156;    // in the primary volume descriptor
constexpr size_t kRecordHead = 33;

const std::string& image_path() {
  static const std::string path = fuzz::scratch_path("iso9660_fuzz", "disc.iso");
  return path;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void both_endian(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(value >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Every directory below `dir`, listed; at most `left` more of them, at most
// 8 deep, so that a directory naming one above it ends.
void list_all(const std::string& dir, int depth, int* left) {
  std::vector<platform::IsoEntry> entries;
  if (--*left < 0 || !platform::iso_list_directory(image_path(), dir, &entries)) return;
  for (const platform::IsoEntry& e : entries)
    if (e.is_directory && depth < 8)
      list_all(dir + (dir == "/" ? "" : "/") + e.name, depth + 1, left);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::write_scratch(image_path(), data, size, kFirstSector * kSector)) return 0;
  fuzz::fresh_book_state();

  platform::CapturedOutput captured;
  platform::begin_capture(&captured);
  int left = 64;
  list_all("/", 0, &left);
  dic::register_book_path(fuzz::session().registry, fuzz::session().book, image_path().c_str(),
                          nullptr);
  for (int n = 1; n <= fuzz::session().registry.count && n <= 4; ++n)
    dic::select_dictionary(fuzz::session(), static_cast<int16_t>(n), nullptr);
  fuzz::fresh_session();
  const std::string table = "E=" + image_path();
  platform::mscdex_reset(table.c_str());
  dic::sector_cache_init(fuzz::session().book);
  dic::load_disc_catalog(fuzz::session().registry, fuzz::session().book, "4", -1);
  platform::end_capture();
  fuzz::release_book_state();
  return 0;
}

namespace {

// The input offsets of the directories' first sectors, from the type L path
// table that the primary volume descriptor points to (bytes 132 and 140).
std::vector<size_t> directory_sectors(const uint8_t* data, size_t size) {
  std::vector<size_t> found;
  if (size < kSector) return found;
  const uint32_t table_size = le32(data + 132);
  const uint32_t table_sector = le32(data + 140);
  if (table_sector < kFirstSector) return found;
  const uint64_t from = uint64_t{table_sector - kFirstSector} * kSector;
  if (from >= size) return found;
  const uint64_t to = from + table_size < size ? from + table_size : size;
  for (uint64_t at = from; at + 8 <= to && found.size() < 64;) {
    const uint8_t name_length = data[at];
    const uint32_t extent = le32(data + at + 2);
    if (extent >= kFirstSector && uint64_t{extent - kFirstSector + 1} * kSector <= size)
      found.push_back((extent - kFirstSector) * kSector);
    at += 8 + name_length + (name_length % 2);
  }
  return found;
}

// The starts of the records in a directory sector, as their lengths chain.
std::vector<size_t> record_starts(const uint8_t* sector, size_t end) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < end && sector[at] != 0; at += sector[at]) starts.push_back(at);
  return starts;
}

uint8_t interesting_byte(std::mt19937& rng) {
  static const uint8_t values[] = {0, 1, 2, 31, 32, 33, 34, 35, 0x7F, 0x80, 0xFE, 0xFF};
  if (rng() % 4 == 0) return static_cast<uint8_t>(rng());
  return values[rng() % sizeof values];
}

uint32_t interesting_word(std::mt19937& rng, uint32_t volume_sectors) {
  const uint32_t values[] = {0,
                             1,
                             kSector - 1,
                             kSector,
                             kSector + 1,
                             volume_sectors - 1,
                             volume_sectors,
                             volume_sectors + 1,
                             (1u << 20) + 1,
                             0x7FFFFFFF,
                             0xFFFFFFFF};
  if (rng() % 4 == 0) return static_cast<uint32_t>(rng());
  return values[rng() % (sizeof values / sizeof values[0])];
}

// Changes one field of the record at `at` of an area of `end` bytes.
void change_field(uint8_t* area, size_t end, size_t at, std::mt19937& rng, uint32_t volume) {
  static const size_t bytes[] = {0, 25, 32};  // length, flags, name length
  static const size_t words[] = {2, 10};      // extent, data length
  if (rng() % 2 == 0) {
    const size_t field = at + bytes[rng() % 3];
    if (field < end) area[field] = interesting_byte(rng);
  } else {
    const size_t field = at + words[rng() % 2];
    if (field + 8 <= end) both_endian(area + field, interesting_word(rng, volume));
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::mt19937 rng(seed);
  const std::vector<size_t> directories = directory_sectors(data, size);
  if (size < kSector || directories.empty()) return LLVMFuzzerMutate(data, size, max_size);
  const uint32_t volume = le32(data + 80);
  const unsigned choice = rng() % 16;
  if (choice == 0) {
    // The root's record in the primary volume descriptor.
    change_field(data + kRootRecord, 34, 0, rng, volume);
    return size;
  }
  uint8_t* sector = data + directories[rng() % directories.size()];
  const std::vector<size_t> starts = record_starts(sector, kSector);
  const size_t any = rng() % kSector;
  const size_t record = starts.empty() || rng() % 4 == 0 ? any : starts[rng() % starts.size()];
  if (choice < 8) {
    uint8_t copy[kSector];
    std::memcpy(copy, sector, kSector);
    const size_t n = LLVMFuzzerMutate(copy, kSector, kSector);
    std::memcpy(sector, copy, n);
  } else if (choice < 12) {
    change_field(sector, kSector, record, rng, volume);
  } else if (choice < 14) {
    // A record copied to where it meets the sector's end.
    if (starts.empty()) return size;
    const size_t from = starts[rng() % starts.size()];
    const size_t length = sector[from] ? sector[from] : kRecordHead;
    const size_t to = kSector - 1 - rng() % 290;
    uint8_t moved[256] = {};
    std::memcpy(moved, sector + from, length < kSector - from ? length : kSector - from);
    std::memcpy(sector + to, moved, kSector - to < length ? kSector - to : length);
    if (rng() % 2) sector[to + (kSector - to > 32 ? 32 : 0)] = interesting_byte(rng);
  } else {
    // One byte to the sector's end, from a record on.
    std::memset(sector + record, rng() % 2 ? 0xFF : interesting_byte(rng), kSector - record);
  }
  return size;
}
