// Whole-file reads and writes for the authoring tools and tests, and the one
// way dicbook writes its outputs.
#ifndef DIC_AUTHORING_FILES_H_
#define DIC_AUTHORING_FILES_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace authoring {

struct Companion;

// An output of dicbook. A regular file, or a name not there yet, is written
// into a temporary file in the same directory, which commit() syncs and
// renames over it: a failed or interrupted run leaves the old file as it was
// and nothing half-written. The new file has the old one's permissions (a
// file made anew: 0666 less the umask). A symbolic link is followed: the file
// it names is replaced and the link stays. Anything else (a device, a FIFO,
// "-" for standard output) is written straight and never removed.
//
// SIGINT, SIGTERM and SIGHUP (unless ignored) remove the temporary file of
// an output not yet committed before the program ends by the signal. A run
// killed outright leaves it behind: the temporary file is locked (flock) as
// long as it exists, and open() first removes the unlocked temporary files of
// the same output, those of runs that are gone.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output named by path. With seekable, stream() allows seeks
  // even when the output is a pipe (such an output is then gathered in an
  // anonymous temporary file and copied out by commit()). False, with errno
  // set, when the output cannot be opened.
  bool open(const std::string& path, bool seekable = false);
  // The stream to write; null when not open.
  std::FILE* stream() const { return stream_; }
  // Flushes and syncs what was written and puts the file in place: finish()
  // then put_in_place(). False, with errno set, when any of that fails: the
  // old file then stays.
  bool commit();
  // The first half of commit(): flushes and syncs what was written (an output
  // written straight is then done). stream() is null from then on.
  bool finish();
  // The second half: renames the finished temporary file over the old file.
  bool put_in_place();
  // Drops what was written: a temporary file is removed, the old file stays.
  // Nothing happens once committed.
  void abandon();

 private:
  friend bool commit_set(OutputFile&, const std::vector<Companion>&, std::string&);
  // Opens a temporary file beside target; old is the file it replaces, if any.
  bool open_temporary(const std::string& target, const struct stat* old);
  // put_in_place() but for the sync of the directory; placed is the file put
  // in place ("" when written straight).
  bool rename_over_target(std::string& placed);

  std::FILE* stream_ = nullptr;
  int straight_fd_ = -1;   // the output itself, when written straight
  bool copy_out_ = false;  // stream_ is an anonymous file copied to straight_fd_
  bool finished_ = false;  // finish() succeeded, put_in_place() is to come
  std::string target_;     // the regular file that commit() replaces
  std::string temp_;       // its temporary file beside it
  int lock_fd_ = -1;       // temp_ open, holding its lock
  int slot_ = -1;          // where the signal handler finds temp_
};

// A file written beside a main output and made for it, as dicbook edict's
// gaiji map and fonts are for its book.
struct Companion {
  std::string path;
  OutputFile* output = nullptr;  // null when the run has none: the old file goes
};

// Puts main and its companions in place as one set, so that the new main
// output is never found beside a companion of the old one: every output is
// finished (written out and synced), then the old companions are removed
// (regular files only: a device or FIFO stays), then main is renamed into
// place, then each new companion. SIGINT, SIGTERM and SIGHUP wait while
// files are removed and renamed; a run killed then leaves the old main output
// or the new one, with some or none of its own companions and none of the
// old ones. False, with errno set, when anything fails
// (failed: the companion's path, empty for main); what was not yet in place
// is dropped.
bool commit_set(OutputFile& main, const std::vector<Companion>& companions, std::string& failed);

// Removes the temporary files that killed runs left for the output path
// (its symbolic links followed): the regular files of their names that no
// live run holds locked.
void remove_stale_temporaries(const std::string& path);

bool read_file(const std::string& path, std::vector<uint8_t>& bytes);
// Opens an input of dicbook for reading, as a stream that seeks: anything
// but a regular file (a pipe, a terminal) is first copied into an anonymous
// temporary file, copied() hearing the bytes copied so far. Null, with errno
// set, when the input cannot be opened or copied.
std::FILE* open_seekable_input(const std::string& path,
                               const std::function<void(uint64_t)>& copied = {});
// Writes the bytes as the whole file, through OutputFile. False, with errno
// set, when anything fails.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace authoring

#endif  // DIC_AUTHORING_FILES_H_
