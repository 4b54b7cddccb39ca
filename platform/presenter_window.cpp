#include "platform/presenter.h"

namespace platform {

// Not built yet.
std::unique_ptr<Presenter> make_window_presenter() { return nullptr; }

}  // namespace platform
