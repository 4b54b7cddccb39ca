// The progress line of dicbook's long work: one line on standard error,
// shown only when standard error is a terminal and the work has taken more
// than a second, redrawn at most four times a second, and erased when the
// work ends (or before a message, which the next redraw follows).
#ifndef DIC_AUTHORING_PROGRESS_H_
#define DIC_AUTHORING_PROGRESS_H_

#include <cstdint>
#include <string>

namespace authoring {

class Progress {
 public:
  // label starts the line ("dicbook pack"). Standard error is looked at once,
  // here.
  explicit Progress(std::string label);
  ~Progress() { erase(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // True when a redraw is due now; cheap enough to ask for every item.
  bool due();
  // Draws "LABEL: what", cut to the terminal's width.
  void draw(const std::string& what);
  // due(), then "LABEL: what N%" for done of total (no percentage when
  // total is 0).
  void update(const char* what, uint64_t done, uint64_t total);
  // Takes the line away; the next draw() puts it back.
  void erase();

 private:
  std::string label_;
  bool terminal_ = false;
  int64_t start_ms_ = 0, last_ms_ = 0;
  size_t shown_ = 0;  // columns of the line on the screen, 0 when none
};

}  // namespace authoring

#endif  // DIC_AUTHORING_PROGRESS_H_
