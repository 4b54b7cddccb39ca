// ISO 9660 directories through libiso9660.
#include "platform/iso9660.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <map>

namespace platform {
namespace {

constexpr uint32_t kDirectoryLimit = 1 << 20;

struct IsoState {
  std::map<std::string, iso9660_t*> volumes;  // nullptr: the path holds no volume
};
IsoState iso_state;

// The library's own messages stay unsaid: its callers say what failed.
void quiet(cdio_log_level_t, const char*) {}

iso9660_t* volume_at(const std::string& path) {
  auto found = iso_state.volumes.find(path);
  if (found != iso_state.volumes.end()) return found->second;
  cdio_log_set_handler(quiet);
  // Plain ISO 9660 names are enough for book discs; Joliet is left out so
  // that the names are the ones the disc's own directory records carry.
  iso9660_t* iso = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
  iso_state.volumes[path] = iso;
  return iso;
}

}  // namespace

bool iso_list_directory(const std::string& volume, const std::string& dir,
                        std::vector<IsoEntry>* entries) {
  entries->clear();
  iso9660_t* iso = volume_at(volume);
  if (!iso) return false;
  // The library reads a directory whole into memory of the size its record
  // gives; a record of a broken disc may give gigabytes. Book directories
  // are small: a larger directory is refused unread.
  iso9660_stat_t* stat = iso9660_ifs_stat(iso, dir.c_str());
  if (!stat) return false;
  const bool small = stat->type == iso9660_stat_s::_STAT_DIR && stat->size <= kDirectoryLimit;
  iso9660_stat_free(stat);
  if (!small) return false;
  CdioList_t* list = iso9660_ifs_readdir(iso, dir.c_str());
  if (!list) return false;
  CdioListNode_t* node;
  _CDIO_LIST_FOREACH(node, list) {
    const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
    if (!stat) continue;
    IsoEntry entry;
    entry.name = stat->filename;
    if (entry.name.empty() || entry.name == "." || entry.name == "..") continue;
    entry.is_directory = stat->type == iso9660_stat_s::_STAT_DIR;
    entry.first_sector = static_cast<uint32_t>(stat->lsn);
    entry.size = static_cast<uint32_t>(stat->size);
    entries->push_back(std::move(entry));
  }
  iso9660_filelist_free(list);
  return true;
}

void iso_reset() {
  for (auto& [path, iso] : iso_state.volumes)
    if (iso) iso9660_close(iso);
  iso_state.volumes.clear();
}

}  // namespace platform
