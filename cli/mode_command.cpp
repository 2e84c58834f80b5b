#include "cli/mode_command.h"

#include "transfer/console_output.h"

#include <cstddef>
#include <iterator>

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
static_assert(std::size(confirmedTexts) == static_cast<std::size_t>(ModeRow::GetMidiPermanent) + 1,
              "one text per ModeRow");

} // namespace

bool runModeCommand(ModeRow row, std::uint8_t delay)
{
    const bool confirmed = switchMode(row, delay);
    writeLine("");
    writeLine(confirmed ? confirmedTexts[static_cast<int>(row)] : "error");
    return confirmed;
}

} // namespace qdlink
