// One reset of the whole program, for tests and fuzz targets: every module's
// state goes back to what it is when dic starts, before start-up.
#ifndef DIC_CONTROL_PROGRAM_RESET_H_
#define DIC_CONTROL_PROGRAM_RESET_H_

namespace dic {

// Frees what the modules hold and starts each afresh: the prompt's line
// buffer, the entry display, the search and its hit list, the settings and the
// command line, the command keys, the registry, the sector cache and its
// sources, the drive table (read again from DICDRIVES) and the ISO 9660
// volumes opened on its drives, the disc directory, the index table, the
// search (hit list, walk and key preparation), the body text decoder, the
// pager's line store, the gaiji map, the charset (decided again; the
// user-defined codes given out are forgotten), the keyboard and the console
// (buffered output is dropped). The console and keyboard back ends stay as
// chosen. The sector cache has no slots until sector_cache_init(), as before
// start-up. In-memory images (testing/memory_image.h) are the tests'
// fixtures, as files are, and stay: platform::remove_memory_images() drops
// them.
void reset_program();

}  // namespace dic

#endif  // DIC_CONTROL_PROGRAM_RESET_H_
