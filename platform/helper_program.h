// Files handed to other programs, and the programs run: a picture or a
// sound of a book written to a file of its own, a sound player started on
// it.
#ifndef DIC_PLATFORM_HELPER_PROGRAM_H_
#define DIC_PLATFORM_HELPER_PROGRAM_H_

#include <string>
#include <string_view>

namespace platform {

// Writes bytes to a new file STEM-XXXXXX.SUFFIX (a unique name) in $TMPDIR,
// or /tmp without it; its path, or "" with errno in error.
std::string write_new_temp_file(const char* stem, const char* suffix, std::string_view bytes,
                                int& error);

// Removes a file that write_new_temp_file made.
void remove_temp_file(const std::string& path);

// The path of an executable file NAME in a folder of $PATH, or "".
std::string find_program(const char* name);

// Runs the program with one argument (no shell: the argument is never read
// as a command) and waits for it; its exit status, or -1 when it could not
// be started or did not end by itself.
int run_program(const std::string& program, const std::string& argument);

}  // namespace platform

#endif  // DIC_PLATFORM_HELPER_PROGRAM_H_
