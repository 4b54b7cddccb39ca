// The CD-ROM extension stand-in: a table of 26 drive letters, each naming a
// device node or an image file (or an in-memory image of a test), opened as a
// sector source and read in 2048-byte sectors.
#include "platform/cdrom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/sector_source.h"

namespace platform {
namespace {

constexpr int kDrives = 26;
constexpr int kFirstAutoDrive = 3;  // D:

struct CdromDrive {
  std::string path;                      // "" = no drive behind this letter
  std::unique_ptr<SectorSource> source;  // opened on first read and kept open
  int open_error = 0;                    // errno of the last failed open
};

struct CdromState {
  bool built = false;
  bool have_override = false;  // the table comes from override_text
  std::string override_text;
  CdromDrive drives[kDrives];
};
CdromState cdrom;

// The drive (0 = A:) and path of a "LETTER=PATH" entry; false when the entry
// is not of that form.
bool parse_entry(std::string_view entry, int* drive, std::string_view* path) {
  if (entry.size() < 3) return false;
  const char letter = entry[0];
  if (letter >= 'A' && letter <= 'Z')
    *drive = letter - 'A';
  else if (letter >= 'a' && letter <= 'z')
    *drive = letter - 'a';
  else
    return false;
  size_t eq = 1;
  if (entry[eq] == ':') ++eq;
  if (eq >= entry.size() || entry[eq] != '=') return false;
  *path = entry.substr(eq + 1);
  return !path->empty();
}

// Parses "LETTER=PATH;..." into the table. A malformed entry is named on
// standard error and skipped; empty entries (as a trailing ';' leaves) are
// skipped silently, unless the text holds nothing else.
void parse_dicdrives(std::string_view text) {
  const std::string_view whole = text;
  bool any = false;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.empty()) continue;
    any = true;
    int drive;
    std::string_view path;
    if (parse_entry(entry, &drive, &path))
      cdrom.drives[drive].path.assign(path);
    else
      err_printf("dic: DICDRIVES: \"%s\" is not of the form LETTER=PATH\n",
                 user_to_sjis(entry).c_str());
  }
  if (!any && !whole.empty())
    err_printf("dic: DICDRIVES: \"%s\" holds no entry of the form LETTER=PATH\n",
               user_to_sjis(whole).c_str());
}

// Reads the kernel's CD-ROM information text; "" when there is none.
std::string read_cdrom_info() {
  std::string text;
  FILE* f = std::fopen("/proc/sys/dev/cdrom/info", "r");
  if (!f) return text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

void build_table() {
  if (cdrom.built) return;
  cdrom.built = true;
  for (CdromDrive& d : cdrom.drives) d = CdromDrive();
  const char* text = cdrom.have_override ? cdrom.override_text.c_str() : std::getenv("DICDRIVES");
  if (text) {
    parse_dicdrives(text);
    return;
  }
  int drive = kFirstAutoDrive;
  for (const std::string& path : cdrom_devices_from_info(read_cdrom_info())) {
    if (drive >= kDrives) break;
    cdrom.drives[drive++].path = path;
  }
}

void close_devices() {
  for (CdromDrive& d : cdrom.drives) d.source.reset();
}

}  // namespace

std::vector<std::string> cdrom_devices_from_info(std::string_view info) {
  std::vector<std::string> names;
  constexpr std::string_view kKey = "drive name:";
  size_t at = 0;
  while (at < info.size()) {
    size_t eol = info.find('\n', at);
    if (eol == std::string_view::npos) eol = info.size();
    std::string_view line = info.substr(at, eol - at);
    at = eol + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    // Names are separated by tabs or spaces.
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      std::string_view name = line.substr(i, j - i);
      // A device name is a plain file name under /dev.
      if (!name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..")
        names.emplace_back(name);
      i = j;
    }
    break;
  }
  // The kernel lists the newest drive first; order by name, sr2 before sr10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (std::string& n : names) n = "/dev/" + n;
  return names;
}

int mscdex_drive_list(int* first_drive) {
  build_table();
  int count = 0;
  for (int d = 0; d < kDrives; ++d) {
    if (cdrom.drives[d].path.empty()) continue;
    if (count++ == 0 && first_drive) *first_drive = d;
  }
  return count;
}

int mscdex_read_sectors(int drive, uint32_t sector, int count, unsigned char* buffer) {
  build_table();
  if (drive < 0 || drive >= kDrives || cdrom.drives[drive].path.empty()) return kMscdexInvalidDrive;
  if (count <= 0) return 0;
  CdromDrive& d = cdrom.drives[drive];
  if (!d.source) {
    d.source = open_image_source(d.path.c_str(), nullptr, &d.open_error);
    if (!d.source) return kMscdexNotReady;
    d.open_error = 0;
  }
  return d.source->read_sectors(sector, count, buffer) ? 0 : kMscdexReadFault;
}

std::string mscdex_drive_path(int drive) {
  build_table();
  if (drive < 0 || drive >= kDrives) return {};
  return cdrom.drives[drive].path;
}

int mscdex_open_error(int drive) {
  if (drive < 0 || drive >= kDrives) return 0;
  return cdrom.drives[drive].open_error;
}

void mscdex_reset(const char* dicdrives) {
  close_devices();
  cdrom.built = false;
  cdrom.have_override = dicdrives != nullptr;
  cdrom.override_text = dicdrives ? dicdrives : "";
}

}  // namespace platform
