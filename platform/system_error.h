// The system's reason for a failed call, said the way Linux programs say it.
#ifndef DIC_PLATFORM_SYSTEM_ERROR_H_
#define DIC_PLATFORM_SYSTEM_ERROR_H_

#include <string>

namespace platform {

// The C library's text for an errno value ("No such file or directory").
std::string error_text(int error);

// Says "dic: PATH: REASON\n" on standard error, the path shown in the user's
// charset; nothing when error is 0 (no reason known).
void err_path_error(const char* path, int error);

}  // namespace platform

#endif  // DIC_PLATFORM_SYSTEM_ERROR_H_
