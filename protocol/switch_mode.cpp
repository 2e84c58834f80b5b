#include "protocol/switch_mode.h"

#include "link/midi_link.h"
#include "link/cancel.h"
#include "protocol/control_message.h"

#include <cstddef>
#include <iterator>
#include <string>

namespace qdlink {

namespace {

struct ModeJob {
    bool extraPause; // the sync rows pause once more before emptying inMessage
    void (*send)(std::uint8_t delay);
    unsigned char confirmed;
};

// One row per ModeRow, in the enum's order.
const ModeJob modeJobs[] = {
    {true, [](std::uint8_t) { sendControlSync(); }, syncConfirmed},
    {true, [](std::uint8_t) { sendControlSyncPermanent(); }, syncConfirmed},
    {false, sendControlMidi, midiConfirmed},
    {false, sendControlMidiPermanent, midiConfirmed},
    {false, [](std::uint8_t) { sendControlGetMidi(); }, midiReceiveConfirmed},
    {false, [](std::uint8_t) { sendControlGetMidiPermanent(); }, midiReceiveConfirmed},
};
static_assert(std::size(modeJobs) == static_cast<std::size_t>(ModeRow::GetMidiPermanent) + 1,
              "one row per ModeRow");

} // namespace

bool switchMode(ModeRow row, std::uint8_t delay)
{
    const ModeJob& job = modeJobs[static_cast<int>(row)];
    if (job.extraPause) {
        pauseUnlessCancelled(settlePauseMs);
    }
    inMessage.clear();
    pauseUnlessCancelled(settlePauseMs);
    job.send(delay);
    awaitReply([] { return std::string("reply to the mode switch"); });
    return replyConfirms(inMessage, job.confirmed);
}

} // namespace qdlink
