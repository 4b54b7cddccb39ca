/*
 * Saves a picture of the page to a file and plays one of its sounds. Both commands turn their
 * argument into an item number, look the item up with page_media and read its bytes; a failed step
 * ends the command with a message. Pictures go through picture_pixels, which picks the decoder and
 * reports a problem as text, with an empty string for success. Sounds are told apart by their
 * first bytes, and a temporary file holds whatever is saved or handed to a player.
 */
#include "control/media_commands.h"

#include <cstring>
#include <string>
#include <utility>

#include "codec/bmp.h"
#include "codec/mono_bitmap.h"
#include "codec/text_scan.h"
#include "control/session.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/helper_program.h"
#include "platform/write_failure.h"
#include "screen/jpeg_reader.h"
#include "screen/png_writer.h"
#include "text/media_data.h"

namespace dic {
namespace {

constexpr uint16_t kFormatJpeg = 0x1209;

// The number of /pic N or /play N, or 0 when there is none.
int item_number(const char* argument) {
  // The range is checked on the long before the cast, so a huge number cannot wrap into a valid
  // slot. Callers take 0 as no item and skip the page lookup.
  const long n = codec::read_decimal(argument);
  return n > 0 && n <= kMediaSlots ? static_cast<int>(n) : 0;
}

bool starts_with(const std::string& bytes, const char* magic) {
  // Bytes shorter than the magic compare unequal: "B" against "BM" is false, and so is an empty
  // string.
  return bytes.compare(0, std::strlen(magic), magic) == 0;
}

// Writes the bytes to a new file and says where; false when it failed.
bool write_and_say(const char* what, int n, const char* stem, const char* suffix,
                   const std::string& bytes) {
  int error = 0;
  const std::string path = platform::write_new_temp_file(stem, suffix, bytes, error);
  if (path.empty()) {
    platform::report_write_failure(std::string(what) + " file", error);
    return false;
  }
  platform::out_printf("%s %d: %s\n", what, n, platform::user_to_sjis(path).c_str());
  return true;
}

// picture_pixels(), and a JPEG's bytes as stored into *jpeg when it is one.
std::string picture_pixels(Session& session, const MediaItem& item, codec::RgbImage& image,
                           std::string* jpeg) {
  // Cleared first, so a caller that reuses an image never keeps the last picture's pixels after a
  // failure.
  image = codec::RgbImage();
  std::string bytes;
  // The size comes from the item here, while the other decoders get nothing but the bytes.
  if (item.format == kFormatMonochrome) {
    const std::string problem = read_monochrome(session.display, item, bytes);
    if (!problem.empty()) return problem;
    return codec::decode_mono_bitmap(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     item.width, item.height, image);
  }
  const std::string problem = read_picture(session.display, item, bytes);
  if (!problem.empty()) return problem;
  // Either sign is enough: a picture stored under another format code is still taken as a JPEG
  // when it begins with FF D8.
  if (item.format == kFormatJpeg || starts_with(bytes, "\xFF\xD8")) {
    // The bytes are moved out undecoded, and the text returned is not empty although nothing
    // failed, so a caller that passes jpeg must look at it before the problem.
    if (jpeg) {
      *jpeg = std::move(bytes);
      return "a JPEG";
    }
    return screen::decode_jpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
  }
  if (!starts_with(bytes, "BM")) return "unknown format";
  return codec::decode_bmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
}

}  // namespace

// The null pointer makes a JPEG get decoded to pixels like the rest instead of being handed back
// as stored.
std::string picture_pixels(Session& session, const MediaItem& item, codec::RgbImage& image) {
  return picture_pixels(session, item, image, nullptr);
}

void write_picture_file(Session& session, const char* argument) {
  const int n = item_number(argument);
  const MediaItem* item = n > 0 ? page_media(session.display, MediaKind::kPicture, n) : nullptr;
  if (item == nullptr) {
    platform::err_printf("No picture %s on the page\n", argument);
    return;
  }
  codec::RgbImage image;
  std::string jpeg;
  std::string problem = picture_pixels(session, *item, image, &jpeg);
  // Tested before problem, which reads "a JPEG" at this point and would otherwise be printed as an
  // error.
  if (!jpeg.empty()) {
    write_and_say("Picture", n, "dic-picture", "jpg", jpeg);
    return;
  }
  std::string png;
  if (problem.empty() && !screen::encode_rgb_png(image.width, image.height, image.rgb.data(), png))
    problem = "out of memory";
  if (problem.empty()) {
    write_and_say("Picture", n, "dic-picture", "png", png);
    return;
  }
  platform::err_printf("Picture %d: %s\n", n, problem.c_str());
}

void play_sound(Session& session, const char* argument) {
  const int n = item_number(argument);
  const MediaItem* item = n > 0 ? page_media(session.display, MediaKind::kSound, n) : nullptr;
  if (item == nullptr) {
    platform::err_printf("No sound %s on the page\n", argument);
    return;
  }
  std::string bytes;
  const std::string problem = read_sound(session.display, *item, bytes);
  if (!problem.empty()) {
    platform::err_printf("Sound %d: %s\n", n, problem.c_str());
    return;
  }
  // Only WAVE data is offered to the players; other sounds are just saved, with the suffix mid for
  // a Standard MIDI File and bin for the rest.
  const bool wave = starts_with(bytes, "RIFF");
  if (!wave) {
    write_and_say("Sound", n, "dic-sound", starts_with(bytes, "MThd") ? "mid" : "bin", bytes);
    return;
  }
  // The file is written only once a player is found, and the first one found is the only one
  // tried: if it fails, the loop does not go on to the next.
  for (const char* player : {"pw-play", "paplay", "aplay"}) {
    const std::string program = platform::find_program(player);
    if (program.empty()) continue;
    int error = 0;
    const std::string path = platform::write_new_temp_file("dic-sound", "wav", bytes, error);
    if (path.empty()) {
      platform::report_write_failure("Sound file", error);
      return;
    }
    platform::out_printf("Sound %d: playing with %s\n", n, player);
    // Flushed before the player starts, so the line shows while the sound plays and not after it.
    platform::out_flush();
    if (platform::run_program(program, path) == 0) {
      platform::remove_temp_file(path);
      return;
    }
    // The player failed: the sound is kept for the user to play otherwise.
    platform::err_printf("Sound %d: %s failed; the WAVE file is kept: %s\n", n, player,
                         platform::user_to_sjis(path).c_str());
    return;
  }
  // Reached only when none of the players is installed.
  write_and_say("Sound", n, "dic-sound", "wav", bytes);
}

}  // namespace dic
