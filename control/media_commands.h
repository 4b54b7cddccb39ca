// /pic N and /play N: a picture of the page written to a file, a sound of
// the page played.
#ifndef DIC_CONTROL_MEDIA_COMMANDS_H_
#define DIC_CONTROL_MEDIA_COMMANDS_H_

#include <string>

#include "codec/bmp.h"

namespace dic {

struct MediaItem;
struct Session;

// The pixels of a picture of the page: a bitmap, a JPEG or a monochrome
// graphic decoded; "" or why they cannot be had ("not decoded": a JPEG
// where dic is built without libjpeg).
std::string picture_pixels(Session& session, const MediaItem& item, codec::RgbImage& image);

// Writes picture n of the page to a new file in $TMPDIR (or /tmp) and says
// where: a JPEG as the book stores it, a bitmap as PNG.
void write_picture_file(Session& session, const char* argument);

// Plays sound n of the page through the first of pw-play, paplay and aplay
// found on $PATH; without one, or when the player fails, the sound stays in
// a new file and dic says where.
void play_sound(Session& session, const char* argument);

}  // namespace dic

#endif  // DIC_CONTROL_MEDIA_COMMANDS_H_
