// The six mode words at the console: the switch, then an empty line and the
// row's confirmation text, or "error" when the handheld did not confirm.
#pragma once

#include "protocol/switch_mode.h"

#include <cstdint>

namespace qdlink {

// True when the handheld confirmed the switch.
bool runModeCommand(ModeRow row, std::uint8_t delay);

} // namespace qdlink
