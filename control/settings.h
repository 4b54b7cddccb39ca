// The program-wide settings of dic, one per long option, named after it.
// read_command_line() fixes them; a few commands change some later.
#ifndef DIC_CONTROL_SETTINGS_H_
#define DIC_CONTROL_SETTINGS_H_

#include <cstdint>

namespace dic {

struct Settings {
  bool all_index = false;            // -a: list the selected book's indexes at start-up
  bool serach_index = false;         // -s: report the index used (the option's own spelling)
  int16_t line = 24;                 // -l: page length (default: the BIOS rows byte)
  int16_t cols = 80;                 // -c: line width of the output formatter
  bool no_towns = true;              // -n turns it off; nothing reads it
  const char* file = nullptr;        // -f: image file to register as the only dictionary
  const char* config = nullptr;      // -q: configuration file
  const char* output_e = nullptr;    // -o: file for the entry-writing command
  const char* device = nullptr;      // -d: CD-ROM drive number in hexadecimal (0 = A:)
  const char* dictionary = nullptr;  // -D: ready answer to the dictionary selection
  bool noseparate = false;           // -S: an entry's text runs on into the next entry
  bool extract = false;              // -E: extract mode of the entry display
  bool entry = false;                // -e: entry mode
  bool koujien = false;              // -k: wide gaiji A421h-B74Eh as codes EB40h-F4CCh
  bool extcolor = false;             // -x: nothing reads it
  bool copr = false;                 // -C: show the copyright notice at start-up
  bool menu = false;                 // -m: show the menu at start-up; pager in menu mode
  bool catalog = false;              // -A: list the registered dictionaries
  int16_t text = 0;                  // -t: 0 teletype and waits; 1 direct output; 2 prompt with -t
  bool contin = false;               // -N: continue mode of the body text decoder
  bool json = false;                 // --json: the results as JSON lines (with -t)

  // Standard output is no terminal and keywords are given (dic WORDS | less):
  // the run is as with -t, and no display waits for a key, no key is read
  // but the answer to the dictionary question, and the terminal's modes and
  // cursor are left alone, for the program reading the pipe uses them.
  bool unattended = false;

  // Whether -l and -c gave the page length and the line width; those not
  // given follow the terminal's size (follow_screen_size).
  bool line_given = false;
  bool cols_given = false;
  unsigned resize_count = 0;  // the console's resize count last followed
};

extern Settings settings;

// After the terminal has changed its size: the page length (unless -l gave
// it) becomes the rows less one, the line width (unless -c gave it) the
// terminal's width when output shows on it.
void follow_screen_size();

}  // namespace dic

#endif  // DIC_CONTROL_SETTINGS_H_
