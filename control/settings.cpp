// The program-wide settings.
#include "control/settings.h"

namespace dic {

Settings settings;

}  // namespace dic
