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

// A picture's file bytes as the book stores them (BMP or JPEG); "" or why
// they cannot be read.
std::string read_picture(Display& display, const MediaItem& item, std::string& bytes);

// A sound's bytes, a WAVE file whole: books keep a WAVE from its "fmt "
// chunk on, and the 12 bytes of its RIFF header are put back. A MIDI file
// as stored. "" or why it cannot be read.
std::string read_sound(Display& display, const MediaItem& item, std::string& bytes);

}  // namespace dic

#endif  // DIC_TEXT_MEDIA_DATA_H_
