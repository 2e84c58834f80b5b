#include "cli/mode_command.h"

#include <iostream>

namespace qdlink {

namespace {

// The text of each ModeRow on success, in the enum's order.
const char* const confirmedTexts[] = {
    "Sync mode activated.",
    "Sync mode activated permanently.",
    "MIDI mode activated.",
    "MIDI mode activated permanently.",
    "MIDI receive mode activated.",
    "MIDI receive mode activated permanently.",
};

} // namespace

bool runModeCommand(ModeRow row, std::uint8_t delay)
{
    const bool confirmed = switchMode(row, delay);
    std::cout << '\n' << std::flush;
    std::cout << (confirmed ? confirmedTexts[static_cast<int>(row)] : "error") << '\n' << std::flush;
    return confirmed;
}

} // namespace qdlink
