// A page's pictures drawn inline in the terminal, below the line of their
// marks: where dic was built with libchafa, standard output is a terminal
// that answers the graphics query, and --no-images is not given.
#ifndef DIC_CONTROL_INLINE_PICTURES_H_
#define DIC_CONTROL_INLINE_PICTURES_H_

#include "text/display.h"

namespace dic {

struct Session;

class InlinePictures : public PictureShower {
 public:
  explicit InlinePictures(Session& session) : session_(session) {}
  // Asks the terminal for its graphics at the first picture (a bounded
  // wait); draws the picture scaled to the window's width and at most half
  // its height. A picture that cannot be read or decoded is said on a line
  // of its own, and the text goes on.
  int show_picture(int n) override;

 private:
  Session& session_;
  bool asked_ = false;
  int graphics_ = 0;  // screen::InlineGraphics, once asked
  int cell_width_ = 0;
  int cell_height_ = 0;
};

// Makes the session's display show pictures inline where the settings and
// the terminal allow it (not with --no-images or --json, only when standard
// output is a terminal and dic was built with libchafa).
void use_inline_pictures(Session& session);

}  // namespace dic

#endif  // DIC_CONTROL_INLINE_PICTURES_H_
