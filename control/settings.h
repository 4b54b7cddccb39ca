// The settings of dic, one per long option, named after it.
// read_command_line() fixes them; a few commands change some later. The
// layers below read theirs through the views they declare: SearchOptions
// (search/searcher.h), DisplayOptions (text/display.h), and PageSize
// (text/pager.h), which the display changes as the terminal is resized.
#ifndef DIC_CONTROL_SETTINGS_H_
#define DIC_CONTROL_SETTINGS_H_

#include "search/searcher.h"
#include "text/display.h"
#include "text/pager.h"

namespace dic {

// The views hold the settings the layers read: serach_index (in
// SearchOptions), line and cols (in PageSize), koujien, contin, entry,
// extract, noseparate, json (DecoderOptions), menu, output_e, text and
// unattended (DisplayOptions).
struct Settings : SearchOptions, DisplayOptions, PageSize {
  bool all_index = false;             // -a: list the selected book's indexes at start-up
  bool no_towns = true;               // -n turns it off; nothing reads it
  const char* file = nullptr;         // -f: image file to register as the only dictionary
  const char* config = nullptr;       // -q: configuration file
  const char* device = nullptr;       // -d: CD-ROM drive number in hexadecimal (0 = A:)
  const char* dictionary = nullptr;   // -D: ready answer to the dictionary selection
  bool extcolor = false;              // -x: nothing reads it
  bool copr = false;                  // -C: show the copyright notice at start-up
  bool catalog = false;               // -A: list the registered dictionaries
  const char* mapfile = nullptr;      // -M: the gaiji mapping file last loaded
  const char* serve = nullptr;        // --serve: the DICT server's [ADDRESS:]PORT
  bool inetd = false;                 // --inetd: one DICT connection on standard input and output
  int16_t serve_clients = 100;        // --serve_clients: simultaneous DICT clients at most
  int16_t serve_idle = 300;           // --serve_idle: seconds a DICT client may stay silent
  const char* serve_allow = nullptr;  // --serve_allow: the addresses and networks let in
  const char* serve_deny = nullptr;   // --serve_deny: the addresses and networks kept out
  bool serve_log_hosts = false;       // --serve_log_hosts: the client's address in the log
  int16_t serve_queries = 0;          // --serve_queries: queries a DICT connection may ask (0: any)
  int16_t serve_time = 3600;          // --serve_time: seconds a DICT connection may last (0: any)
  bool serve_syslog = false;          // --serve_syslog: the DICT server's log to syslog
  bool fulltext = false;              // --fulltext: every keyword line searches the entries' text
  bool no_images = false;             // --no-images: pictures show as their marks alone
  const char* color = nullptr;        // --color: auto (the default), always or never
};

}  // namespace dic

#endif  // DIC_CONTROL_SETTINGS_H_
