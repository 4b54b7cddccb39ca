// ISO 9660 file systems on CD-ROM devices and disc images: the names in a
// directory, with the place of each file on the disc (a file is one run of
// 2048-byte sectors). libcdio's ISO 9660 library opens the volume and reads
// its sectors; the directory records are read here. The volume behind a path
// is opened on first use and kept open.
#ifndef DIC_PLATFORM_ISO9660_H_
#define DIC_PLATFORM_ISO9660_H_

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One name of an ISO 9660 directory, as the disc records it: upper-case
// names with a ";1" version and a "." before it when there is no
// extension ("CATALOGS.;1"), or the Rock Ridge name where the disc has one.
struct IsoEntry {
  std::string name;
  bool is_directory = false;
  uint32_t first_sector = 0;  // absolute sector of the file's first byte
  uint32_t size = 0;          // in bytes
};

// The entries of directory `dir` ("/" or "/NAME/NAME" as listed) of the
// ISO 9660 volume on the device or image at `volume`, "." and ".." left
// out. Every record of every directory on the way is checked first: its
// length against its name and its sector, its file against the volume's
// size. False when the volume holds no such directory, or when a directory
// on the way is damaged; then `wrong`, where given, says which and how
// ("ISO 9660 directory /FIRST is damaged: the record at byte 0 of sector 24
// is 255 bytes long, too short for its 255-byte name"), and is "" otherwise.
bool iso_list_directory(const std::string& volume, const std::string& dir,
                        std::vector<IsoEntry>* entries, std::string* wrong = nullptr);

// Closes every open volume (for tests and between discs).
void iso_reset();

}  // namespace platform

#endif  // DIC_PLATFORM_ISO9660_H_
