#include "control/inline_pictures.h"

#include <string>

#include "codec/bmp.h"
#include "control/media_commands.h"
#include "control/session.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "screen/inline_picture.h"
#include "text/media_data.h"

namespace dic {

int InlinePictures::show_picture(int n) {
  Display& display = session_.display;
  if (!asked_) {
    asked_ = true;
    platform::console_flush_all();
    const screen::TerminalAnswer answer = screen::query_terminal_graphics();
    graphics_ = static_cast<int>(screen::choose_inline_graphics(
        answer, platform::env_get("TERM_PROGRAM"), platform::user_charset_is_utf8()));
    if (answer.pixel_width > 0 && answer.pixel_height > 0 && display.page.cols > 0 &&
        display.page.line > 0) {
      cell_width_ = answer.pixel_width / display.page.cols;
      cell_height_ = answer.pixel_height / (display.page.line + 1);
    }
  }
  const auto graphics = static_cast<screen::InlineGraphics>(graphics_);
  if (graphics == screen::InlineGraphics::kNone) return 0;
  const MediaItem* item = page_media(display, MediaKind::kPicture, n);
  if (item == nullptr) return 0;
  codec::RgbImage image;
  const std::string problem = picture_pixels(session_, *item, image);
  // A JPEG without libjpeg: its mark stands alone.
  if (problem == "not decoded") return 0;
  if (!problem.empty()) {
    // On a line of its own, as the picture would be. The message may name a
    // file: its control bytes show as "?", as all text does.
    std::string said = platform::string_printf("(picture %d: %s)", n, problem.c_str());
    for (char& c : said)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    platform::console_show_picture("\n" + said + "\r");
    return 1;
  }
  const int cols = display.page.cols > 1 ? display.page.cols - 1 : 1;
  const int rows = display.page.line > 2 ? display.page.line / 2 : 1;
  std::string bytes;
  int rows_used = 0;
  if (!screen::render_inline_picture(image.rgb.data(), image.width, image.height, cols, rows,
                                     cell_width_, cell_height_, graphics, bytes, rows_used))
    return 0;
  // The page's line has ended with its carriage return and gets its line
  // feed before the next line: the picture goes on the lines between.
  platform::console_show_picture("\n" + bytes + "\r");
  return rows_used;
}

void use_inline_pictures(Session& session) {
  const Settings& settings = session.settings;
  if (settings.no_images || settings.json || !screen::inline_pictures_built() ||
      !platform::terminal_stdout_is_tty())
    return;
  session.display.picture_shower = &session.inline_pictures;
}

}  // namespace dic
