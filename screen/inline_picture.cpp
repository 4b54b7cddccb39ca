#include "screen/inline_picture.h"

#include <cstring>

#ifdef DIC_HAVE_CHAFA
#include <chafa.h>
#endif

namespace screen {

#ifdef DIC_HAVE_CHAFA
bool inline_pictures_built() { return true; }
#else
bool inline_pictures_built() { return false; }
#endif

InlineGraphics choose_inline_graphics(const TerminalAnswer& answer, const char* term_program,
                                      bool utf8) {
  if (!answer.complete) return InlineGraphics::kNone;
  if (answer.kitty) return InlineGraphics::kKitty;
  if (term_program != nullptr && std::strcmp(term_program, "iTerm.app") == 0)
    return InlineGraphics::kIterm;
  if (answer.sixel) return InlineGraphics::kSixel;
  return utf8 ? InlineGraphics::kSymbols : InlineGraphics::kNone;
}

bool render_inline_picture(const uint8_t* rgb, int width, int height, int cols, int rows,
                           int cell_width, int cell_height, InlineGraphics graphics,
                           std::string& out, int& rows_used) {
  out.clear();
  rows_used = 0;
  if (rgb == nullptr || width <= 0 || height <= 0 || cols <= 0 || rows <= 0 ||
      graphics == InlineGraphics::kNone)
    return false;
#ifdef DIC_HAVE_CHAFA
  ChafaPixelMode mode = CHAFA_PIXEL_MODE_SYMBOLS;
  if (graphics == InlineGraphics::kSixel) mode = CHAFA_PIXEL_MODE_SIXELS;
  if (graphics == InlineGraphics::kKitty) mode = CHAFA_PIXEL_MODE_KITTY;
  if (graphics == InlineGraphics::kIterm) mode = CHAFA_PIXEL_MODE_ITERM2;
  constexpr int kMaxCellWidth = 64;
  constexpr int kMaxCellHeight = 128;
  // Cells twice as tall as wide unless the terminal said otherwise. The
  // size comes from the terminal's answer: one no real font has (a window
  // said to be a million pixels wide) would make the canvas as large.
  if (cell_width <= 0 || cell_height <= 0 || cell_width > kMaxCellWidth ||
      cell_height > kMaxCellHeight) {
    cell_width = 10;
    cell_height = 20;
  }
  gint canvas_cols = cols;
  gint canvas_rows = rows;
  chafa_calc_canvas_geometry(width, height, &canvas_cols, &canvas_rows,
                             static_cast<gfloat>(cell_width) / static_cast<gfloat>(cell_height),
                             FALSE, FALSE);
  if (canvas_cols <= 0 || canvas_rows <= 0) return false;
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, mode);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_geometry(config, canvas_cols, canvas_rows);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb, width, height, width * 3);
  // The fallback terminal description holds every sequence: which graphics
  // to use is decided above, from the terminal's own answer.
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  GString* printed = chafa_canvas_print(canvas, info);
  // Rows are separated by line feeds; the terminal is in raw mode while a
  // page shows, so each gets a carriage return too. Graphics data never
  // holds a line feed.
  for (gsize i = 0; i < printed->len; ++i) {
    if (printed->str[i] == '\n') out += '\r';
    out += printed->str[i];
  }
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  rows_used = canvas_rows;
  return !out.empty();
#else
  (void)cell_width;
  (void)cell_height;
  return false;
#endif
}

}  // namespace screen
