// The entry display: the result line of a search, the hits shown entry by
// entry with a wait at every page end, and the navigation that the keys at
// a page end lead to: the numbered references of the page, the three recent
// references of the page before, paging back (the list shown again with the
// skip flag set up to the wanted page), the full-text view of a chosen hit
// with its "#" prompt, and the first line of a hit written to the output
// file. In extract mode only the text around unmapped gaiji is shown.
//
// Every hit, reference and recent reference remembers the dictionary it was
// found in; showing it opens that dictionary for the display (quietly) and
// the one that was current afterwards, so that the positions are always read
// in their own book after a search over several dictionaries.
#ifndef DIC_TEXT_ENTRY_DISPLAY_H_
#define DIC_TEXT_ENTRY_DISPLAY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "search/index_search.h"
#include "text/body_text.h"

namespace dic {

struct Display;

constexpr int kRecentReferences = 3;

struct EntryDisplay {
  // The hits of the last result shown, and their count.
  Hit hits[kMaxHits];
  int16_t hit_count = 0;
  int16_t lines_on_page = 0;   // lines since the last page end
  int16_t page_counter = 0;    // page ends passed in the current display
  int16_t page_to_return = 0;  // the page a renewed display starts writing from
  bool gaiji_seen = false;     // an unmapped gaiji appeared on this page (extract mode)
  uint16_t last_key = 0;       // the last keystroke read at a page end
  bool file_mode = false;      // set while write_hit_to_file runs

  // The last three numbered references of the page left at the latest page
  // end, the last first.
  TextPosition recent[kRecentReferences];
  int16_t recent_count = 0;

  // Registry numbers (from 1; 0: unknown, the current one) of the
  // dictionary that the hit list, each reference slot and each recent
  // reference belong to.
  int16_t hits_dictionary = 0;
  int16_t reference_dictionary[kReferenceSlots] = {};
  int16_t recent_dictionary[kRecentReferences] = {};
  int16_t tagged_references = 0;  // reference slots tagged so far
  int16_t pictures_shown = 0;     // pictures of the page handed to the picture shower

  // The sections of the hit list (SearchResult::sections).
  HitSection sections[kMaxHitSections];
  int section_count = 0;
};

// Prints the count lines of a search of several keywords: each keyword and
// what it left ("\t%d 項目" after the first, "\t%d/%d:%d 項目" after each
// later one), nothing for one keyword; on standard error when on_stderr.
void write_count_lines(const SearchResult& result, bool on_stderr = false);

// Prints the count lines and the result line of the search just made, keeps
// its hits as the hit list of the display and shows them. Returns the
// command key that ended the display (0: none), as the functions below do;
// the display keeps it too (CommandKeys) until the next display.
int16_t report_hits(Display& display, const SearchResult& result);

// Shows n hits from hits; 0 when all were shown, -1 when the display stopped
// early (a key, a read failure, file mode). When hits are those of the hit
// list from position `first` on, a hit that begins a section of it (found by
// a dictionary form or as romaji) after other hits is headed by its section
// line (section_line); -1: not the hit list.
int show_entries(Display& display, const Hit* hits, int n, int first = -1);

// The line that heads the hits found otherwise than as typed (Shift-JIS, no
// line end): "<< 辞書形: 食べる >>" for a dictionary form, "<< ローマ字: ねこ >>"
// for romaji.
std::string section_line(const HitSection& section);

// The suggestions of a search that found nothing (Shift-JIS), letters and
// digits in ASCII, letters in small ones; and the line that shows them after
// its entries, without its line end: "<< 候補: receive  relieve >>".
std::vector<std::string> suggestion_words(const SearchResult& result);
std::string suggestion_line(const SearchResult& result);

// Shows the hit list from hit `from` (0-based) to its end, in the dictionary
// the hits belong to; nothing when `from` is not a hit.
int16_t show_hits(Display& display, int from);

// Shows the hit list again (after PgUp, with the skip flag set: writing
// begins at the page to return to): the whole list with its headings
// numbered afresh (from -1), or the list from hit `from` on.
int16_t show_hit_list_again(Display& display, int from = -1);

// Shows the target of reference slot k under "---<k+1>---"; nothing when k
// names no slot.
int16_t show_reference(Display& display, int k);

// Shows the recent reference that the F12 key `code` names (F12 the last,
// Shift+F12 the one before, Ctrl+F12 the one before that), when there is one.
int16_t show_recent_reference(Display& display, int16_t code);

// Writes the first line of hit i to the output_e file; nothing when i is not
// a hit.
void write_hit_to_file(Display& display, int i);

// Acts on the decoder's unmapped-gaiji signal after a line (extract mode).
void note_unmapped_gaiji(Display& display);

// Sets the reference count to 0 and forgets the pictures and sounds (a new
// line, a new page, a list shown again).
void clear_references(Display& display);

// Before the search of a typed line: no command key pending, no references,
// no hits, and headings numbered afresh.
void start_new_search(Display& display);

// The registry number of the current dictionary (from 1), 0 when none is.
int16_t current_dictionary_number(Display& display);

}  // namespace dic

#endif  // DIC_TEXT_ENTRY_DISPLAY_H_
