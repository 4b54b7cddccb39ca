// Opening a file by a name typed as on DOS, on a Linux file system. The
// typed name opens the file of that name and no extension is ever added:
// "\" separates directories as "/" does (never the second byte of a
// double-byte character); when the exact path does not exist, each component
// is matched without regard to the case of ASCII letters, so GAI16F opens
// gai16f; a name ending in one "." opens the file without it when no file
// has the name with the dot (a DOS user's WIDE. for the file WIDE).
#ifndef DIC_PLATFORM_DOS_FILE_H_
#define DIC_PLATFORM_DOS_FILE_H_

#include <cstddef>
#include <string>

namespace platform {

// The Linux path that a typed name (Shift-JIS) opens, or "" when none does.
// Only regular files (and devices) are taken, never a directory.
std::string dos_resolve_name(const std::string& sjis_name);

// INT 21h AH=3Dh, read only: a handle, or -1.
int dos_open_read(const std::string& sjis_name);
// INT 21h AH=3Fh: the count read (short at the end of the file), or -1.
long dos_read(int handle, void* buf, size_t size);
// INT 21h AH=3Eh.
void dos_close(int handle);

}  // namespace platform

#endif  // DIC_PLATFORM_DOS_FILE_H_
