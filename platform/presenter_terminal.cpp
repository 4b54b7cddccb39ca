#include "platform/presenter.h"

namespace platform {

// Not built yet.
std::unique_ptr<Presenter> make_terminal_presenter() { return nullptr; }

}  // namespace platform
