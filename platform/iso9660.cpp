// ISO 9660 directories. libiso9660 opens the volume (it checks the primary
// volume descriptor) and reads its sectors; the directory records are read
// here, each checked against its sector and the volume before any of it is
// used, since the library's own directory reader trusts every length in them.
#include "platform/iso9660.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <cstring>
#include <map>
#include <mutex>

#include "codec/byte_order.h"
#include "platform/console.h"

namespace platform {
namespace {

constexpr uint32_t kSector = 2048;

// Book directories are small: a larger directory is refused unread, so that
// a broken record cannot have gigabytes read.
constexpr uint32_t kDirectoryLimit = 1 << 20;

// The volume descriptor set starts at sector 16: type 1 is the primary
// volume descriptor, 255 the set terminator. In the primary one, the volume
// size in sectors is at byte 80 and the root directory's record at byte 156.
constexpr uint32_t kFirstDescriptor = 16;
constexpr int kDescriptorsLooked = 32;
constexpr size_t kVolumeSizeAt = 80;
constexpr size_t kRootRecordAt = 156;

// A directory record: its length (1 byte), the extent's first sector (at 2,
// little-endian then big-endian, 4 bytes each), the data length (at 10,
// likewise), flags (at 25), the name's length (at 32) and the name (at 33);
// after the name, padded to an even offset, the system use area up to the
// record's end.
constexpr size_t kRecordHead = 33;
constexpr size_t kExtentAt = 2;
constexpr size_t kLengthAt = 10;
constexpr size_t kFlagsAt = 25;
constexpr size_t kNameLengthAt = 32;
constexpr unsigned char kFlagDirectory = 0x02;
constexpr unsigned char kFlagMultiExtent = 0x80;

// Rock Ridge: the root's "." record begins its system use area with an "SP"
// entry (7 bytes: "SP", 7, 1, BEh, EFh, bytes to skip) when the volume's
// records carry such entries; the name is in "NM" entries ("NM", length, 1,
// flags, name bytes), continued while flag 1 is set. Flags 2 and 4 stand
// for "." and "..".
constexpr unsigned char kNameContinues = 0x01;
constexpr unsigned char kNameCurrentOrParent = 0x06;

// A name as a message shows it: bytes outside printable ASCII as \xNN.
std::string shown(const std::string& name) {
  std::string text;
  for (unsigned char c : name) {
    if (c >= ' ' && c <= '~' && c != '\\')
      text.push_back(static_cast<char>(c));
    else
      text += string_printf("\\x%02X", c);
  }
  return text;
}

struct Volume {
  iso9660_t* iso = nullptr;  // nullptr: the path holds no volume
  uint32_t sectors = 0;      // the volume's size as its descriptor gives it
  uint32_t root_sector = 0;
  uint32_t root_size = 0;
  std::string root_wrong;  // what is wrong with the root's record, "" when nothing
  bool rock_ridge = false;
  unsigned skip = 0;  // system use bytes before the entries, after the root's "."
};

// The volumes opened so far, shared by every session of the process: the
// mutex keeps two threads (two DICT clients opening the same image) from
// changing the map or reading through one volume's handle at once.
struct IsoState {
  std::mutex lock;
  std::map<std::string, Volume> volumes;
};
IsoState iso_state;

// The library's own messages stay unsaid: its callers say what failed.
void quiet(cdio_log_level_t, const char*) {}

bool read_sector(const Volume& v, uint32_t sector, unsigned char* buffer) {
  return iso9660_iso_seek_read(v.iso, buffer, sector, 1) == static_cast<long>(kSector);
}

// One record of a directory, checked.
struct Record {
  std::string name;  // as the disc records it: "\0" for ".", "\1" for ".."
  bool is_directory = false;
  bool multi_extent = false;
  bool current_or_parent = false;
  uint32_t first_sector = 0;
  uint32_t size = 0;
  size_t length = 0;
};

// The record at byte `at` of a sector whose first `end` bytes hold records;
// "" or what is wrong with it. `where` names the record's place.
std::string read_record(const Volume& v, const unsigned char* sector, size_t at, size_t end,
                        const std::string& where, bool rock_ridge, Record* r) {
  if (at + kRecordHead > end) return where + " is cut off by the end of its sector";
  const unsigned char* p = sector + at;
  r->length = p[0];
  const size_t name_length = p[kNameLengthAt];
  if (r->length < kRecordHead + name_length)
    return string_printf("%s is %zu bytes long, too short for its %zu-byte name", where.c_str(),
                         r->length, name_length);
  if (at + r->length > end)
    return string_printf("%s is %zu bytes long and runs past the end of its sector", where.c_str(),
                         r->length);
  if (name_length == 0) return where + " has no name";
  r->name.assign(reinterpret_cast<const char*>(p + kRecordHead), name_length);
  r->first_sector = codec::read_le32(p + kExtentAt);
  r->size = codec::read_le32(p + kLengthAt);
  r->is_directory = (p[kFlagsAt] & kFlagDirectory) != 0;
  r->multi_extent = (p[kFlagsAt] & kFlagMultiExtent) != 0;
  r->current_or_parent = name_length == 1 && (p[kRecordHead] == 0 || p[kRecordHead] == 1);
  const uint32_t sectors = r->size / kSector + (r->size % kSector != 0);
  if (r->size > 0 && (r->first_sector >= v.sectors || sectors > v.sectors - r->first_sector))
    return string_printf(
        "%s (\"%s\") gives sectors %u to %u, past the end of the volume's %u sectors",
        where.c_str(),
        r->current_or_parent ? (r->name[0] == 0 ? "." : "..") : shown(r->name).c_str(),
        r->first_sector, static_cast<uint32_t>(uint64_t{r->first_sector} + sectors - 1), v.sectors);
  if (!rock_ridge || r->current_or_parent) return "";
  // The Rock Ridge name, where the record's own system use area holds it
  // whole; else the ISO 9660 name stays.
  size_t e = kRecordHead + name_length + (name_length % 2 == 0) + v.skip;
  std::string name;
  bool continues = false;
  while (e + 4 <= r->length) {
    const unsigned char* entry = p + e;
    const size_t entry_length = entry[2];
    if (entry_length < 4 || e + entry_length > r->length) break;
    if (entry[0] == 'S' && entry[1] == 'T') break;
    if (entry[0] == 'N' && entry[1] == 'M' && entry_length >= 5 &&
        (entry[4] & kNameCurrentOrParent) == 0) {
      name.append(reinterpret_cast<const char*>(entry + 5), entry_length - 5);
      continues = (entry[4] & kNameContinues) != 0;
      if (!continues) break;
    }
    e += entry_length;
  }
  if (!name.empty() && !continues) r->name = name;
  return "";
}

// The records of the directory at `first_sector` of `size` bytes, checked
// whole; "" or what is wrong. `root` marks the root, whose "." record tells
// whether the volume uses Rock Ridge.
std::string read_directory(Volume& v, uint32_t first_sector, uint32_t size, bool root,
                           std::vector<Record>* records) {
  records->clear();
  if (size > kDirectoryLimit)
    return string_printf("is %u bytes, larger than a book disc's directories (at most %u)", size,
                         kDirectoryLimit);
  unsigned char sector[kSector];
  for (uint32_t offset = 0; offset < size; offset += kSector) {
    const uint32_t number = first_sector + offset / kSector;
    if (!read_sector(v, number, sector)) return string_printf("sector %u cannot be read", number);
    // Records never cross a sector's end: zeros fill the rest of a sector.
    const size_t end = size - offset < kSector ? size - offset : kSector;
    for (size_t at = 0; at < end && sector[at] != 0;) {
      const std::string where = string_printf("the record at byte %zu of sector %u", at, number);
      Record r;
      std::string wrong = read_record(v, sector, at, end, where, v.rock_ridge, &r);
      if (!wrong.empty()) return wrong;
      if (root && offset == 0 && at == 0 && r.current_or_parent) {
        // "SP" opens the "." record's system use area, just after its name.
        const unsigned char* su = sector + kRecordHead + 1;
        const size_t su_length = r.length - kRecordHead - 1;
        if (su_length >= 7 && su[0] == 'S' && su[1] == 'P' && su[2] == 7 && su[4] == 0xBE &&
            su[5] == 0xEF) {
          v.rock_ridge = true;
          v.skip = su[6];
        }
      }
      at += r.length;
      records->push_back(std::move(r));
    }
  }
  return "";
}

// Opens the volume at `path`, or nullptr when it holds none.
Volume* volume_at(const std::string& path) {
  auto found = iso_state.volumes.find(path);
  if (found != iso_state.volumes.end()) return found->second.iso ? &found->second : nullptr;
  Volume& v = iso_state.volumes[path];
  cdio_log_set_handler(quiet);
  // Plain ISO 9660 names are enough for book discs; Joliet is left out so
  // that the names are the ones the disc's own directory records carry.
  v.iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
  if (!v.iso) return nullptr;
  unsigned char sector[kSector];
  for (int i = 0; i < kDescriptorsLooked; ++i) {
    if (!read_sector(v, kFirstDescriptor + i, sector) || std::memcmp(sector + 1, "CD001", 5) != 0 ||
        sector[0] == 255)
      break;
    if (sector[0] != 1) continue;
    v.sectors = codec::read_le32(sector + kVolumeSizeAt);
    // The root's record is one record of a 34-byte area.
    Record root;
    const unsigned char* record = sector + kRootRecordAt;
    v.root_wrong = read_record(v, record, 0, 34, "the root directory's record", false, &root);
    if (v.root_wrong.empty() && !root.is_directory)
      v.root_wrong = "the root directory's record is not a directory's";
    v.root_sector = root.first_sector;
    v.root_size = root.size;
    return &v;
  }
  iso9660_close(v.iso);
  v.iso = nullptr;
  return nullptr;
}

}  // namespace

bool iso_list_directory(const std::string& volume, const std::string& dir,
                        std::vector<IsoEntry>* entries, std::string* wrong) {
  entries->clear();
  if (wrong) wrong->clear();
  const std::lock_guard<std::mutex> hold(iso_state.lock);
  Volume* v = volume_at(volume);
  if (!v) return false;
  auto damaged = [wrong](const std::string& path, const std::string& what) {
    if (wrong) *wrong = "ISO 9660 directory " + path + " is damaged: " + what;
    return false;
  };
  if (!v->root_wrong.empty()) return damaged("/", v->root_wrong);
  // From the root down, one name of `dir` at a time.
  std::vector<Record> records;
  std::string path = "/";
  std::string what = read_directory(*v, v->root_sector, v->root_size, true, &records);
  if (!what.empty()) return damaged(path, what);
  for (size_t at = 0; at < dir.size();) {
    const size_t slash = dir.find('/', at);
    const size_t stop = slash == std::string::npos ? dir.size() : slash;
    const std::string name = dir.substr(at, stop - at);
    at = stop + 1;
    if (name.empty()) continue;
    const Record* next = nullptr;
    for (const Record& r : records)
      if (!r.current_or_parent && r.name == name) {
        next = &r;
        break;
      }
    if (!next || !next->is_directory) return false;
    path += (path.size() > 1 ? "/" : "") + name;
    const uint32_t first = next->first_sector;
    const uint32_t size = next->size;
    what = read_directory(*v, first, size, false, &records);
    if (!what.empty()) return damaged(path, what);
  }
  std::string continued;  // the name whose further extents follow
  for (const Record& r : records) {
    if (r.current_or_parent) continue;
    // A file of several extents is listed once, as its first: book files
    // are single runs of sectors.
    if (!continued.empty() && r.name == continued) {
      if (!r.multi_extent) continued.clear();
      continue;
    }
    continued = r.multi_extent ? r.name : "";
    IsoEntry entry;
    entry.name = r.name;
    entry.is_directory = r.is_directory;
    entry.first_sector = r.first_sector;
    entry.size = r.size;
    entries->push_back(std::move(entry));
  }
  return true;
}

void iso_reset() {
  const std::lock_guard<std::mutex> hold(iso_state.lock);
  for (auto& [path, v] : iso_state.volumes)
    if (v.iso) iso9660_close(v.iso);
  iso_state.volumes.clear();
}

}  // namespace platform
