// The CD-ROM extension (MSCDEX, INT 2Fh). A drive table maps drive letters to
// CD-ROM device nodes or disc image files of 2048-byte sectors. It comes from
// the environment variable DICDRIVES, entries LETTER=PATH separated by ';'
// (E=/dev/sr0;F=/srv/discs/book.img); without it, every CD-ROM device that
// Linux reports gets a letter from D: on.
//
// Letters are case-insensitive (A = drive 0); an entry that is not a single
// letter, an optional ':', '=' and a non-empty path is named on standard
// error when the table is built and ignored, and a later entry for the same
// letter replaces an earlier one. Empty entries (E=/x;) are skipped. A
// DICDRIVES that is set but empty gives an empty table (no CD-ROM drives at
// all).
#ifndef DIC_PLATFORM_CDROM_H_
#define DIC_PLATFORM_CDROM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// INT 2Fh AX=1500h, BX=0: BX = number of CD-ROM drives, CX = the first drive
// (0 = A:). Returns the count; first_drive is set when the count is not 0.
int mscdex_drive_list(int* first_drive);

// INT 2Fh AX=1508h: absolute read of count 2048-byte sectors from the drive
// (0 = A:) into buffer. Returns AL: 0 on success; non-zero when the drive is
// not in the table, cannot be opened, or a read fails or comes back short.
// A count of 0 or less reads nothing and succeeds.
int mscdex_read_sectors(int drive, uint32_t sector, int count, unsigned char* buffer);

// AL values of a failed read (DOS error codes).
constexpr int kMscdexInvalidDrive = 0x0F;
constexpr int kMscdexNotReady = 0x15;
constexpr int kMscdexReadFault = 0x1E;

// The path behind a drive, or "" (for messages and tests).
std::string mscdex_drive_path(int drive);
// The errno value of the drive's last failed open of its path; 0 when it
// opened, was not tried yet, or the drive is not in the table.
int mscdex_open_error(int drive);

// The device nodes named on the "drive name:" line of the kernel's CD-ROM
// information text (/proc/sys/dev/cdrom/info), in the order of their names
// (sr0, sr1, ..., sr10), each as /dev/NAME.
std::vector<std::string> cdrom_devices_from_info(std::string_view info);

// Test seam: rebuild the drive table from this DICDRIVES text on next use
// (nullptr: from the environment again). Also closes open devices. Read
// failures are injected through an in-memory image behind the drive
// (platform/sector_source.h).
void mscdex_reset(const char* dicdrives);

}  // namespace platform

#endif  // DIC_PLATFORM_CDROM_H_
