// The reset of the process's back ends, for tests and fuzz targets. What a
// run of dic holds is its session (control/session.h): a new session starts
// afresh. The back ends below it are the process's, shared by its sessions,
// and are put back here.
#ifndef DIC_CONTROL_PROGRAM_RESET_H_
#define DIC_CONTROL_PROGRAM_RESET_H_

namespace dic {

// Starts the back ends afresh: the drive table (read again from DICDRIVES)
// and the ISO 9660 volumes opened on its drives, the charset (decided again;
// the user-defined codes given out are forgotten), the keyboard, the line
// history and the console (buffered output is dropped). The console and
// keyboard back ends stay as chosen. In-memory images
// (testing/memory_image.h) are the tests' fixtures, as files are, and
// stay: platform::remove_memory_images() drops them.
void reset_back_ends();

}  // namespace dic

#endif  // DIC_CONTROL_PROGRAM_RESET_H_
