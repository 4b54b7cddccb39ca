#include "platform/presenter.h"

namespace platform {

// Not built yet.
std::unique_ptr<Presenter> make_png_presenter(const std::string&) { return nullptr; }

}  // namespace platform
