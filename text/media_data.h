// The data of the pictures and sounds an entry's text refers to, read from
// the book by the positions the decoder kept (TextDecoder::media).
#ifndef DIC_TEXT_MEDIA_DATA_H_
#define DIC_TEXT_MEDIA_DATA_H_

#include <string>

#include "text/body_text.h"

namespace dic {

struct Display;

// The largest picture or sound read, in bytes.
constexpr long kMaxMediaBytes = 64L * 1024 * 1024;

// The n-th (from 1) picture or sound of the page, or nullptr.
const MediaItem* page_media(const Display& display, MediaKind kind, int n);

// The byte length of a picture's data, read from the header before it;
// "" or why it cannot be read. Pictures and sounds are read from the files
// the catalog names for them (DictionaryEntry::picture_file, sound_file),
// or else from the areas of the book file its index table lists for them
// (D2h, D8h), as FreePWING writes them.
std::string picture_length(Display& display, const MediaItem& item, long& length);

// A picture's file bytes as the book stores them (BMP or JPEG); "" or why
// they cannot be read.
std::string read_picture(Display& display, const MediaItem& item, std::string& bytes);

// A monochrome graphic's bitmap (rows of one bit a pixel, codec/
// mono_bitmap.h), read at its position from the picture file the catalog
// names or else from the book file; "" or why it cannot be read.
std::string read_monochrome(Display& display, const MediaItem& item, std::string& bits);

// A sound's bytes, a WAVE file whole: books keep a WAVE from its "fmt "
// chunk on, and the 12 bytes of its RIFF header are put back. A MIDI file
// as stored. "" or why it cannot be read.
std::string read_sound(Display& display, const MediaItem& item, std::string& bytes);

}  // namespace dic

#endif  // DIC_TEXT_MEDIA_DATA_H_
