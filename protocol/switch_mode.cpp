#include "protocol/switch_mode.h"

#include "link/midi_link.h"
#include "link/pause.h"
#include "protocol/control_message.h"

#include <cstddef>
#include <iostream>
#include <iterator>

namespace qdlink {

namespace {

struct ModeJob {
    bool extraPause; // the sync rows pause once more before emptying inMessage
    void (*send)(std::uint8_t delay);
    unsigned char confirmed;
    const char* success;
};

// One row per ModeRow, in the enum's order.
const ModeJob modeJobs[] = {
    {true, [](std::uint8_t) { sendControlSync(); }, syncConfirmed, "Sync mode activated."},
    {true, [](std::uint8_t) { sendControlSyncPermanent(); }, syncConfirmed, "Sync mode activated permanently."},
    {false, sendControlMidi, midiConfirmed, "MIDI mode activated."},
    {false, sendControlMidiPermanent, midiConfirmed, "MIDI mode activated permanently."},
    {false, [](std::uint8_t) { sendControlGetMidi(); }, midiReceiveConfirmed, "MIDI receive mode activated."},
    {false, [](std::uint8_t) { sendControlGetMidiPermanent(); }, midiReceiveConfirmed,
     "MIDI receive mode activated permanently."},
};
static_assert(std::size(modeJobs) == static_cast<std::size_t>(ModeRow::GetMidiPermanent) + 1,
              "one row per ModeRow");

} // namespace

void switchMode(ModeRow row, std::uint8_t delay)
{
    const ModeJob& job = modeJobs[static_cast<int>(row)];
    if (job.extraPause) {
        pauseMs(settlePauseMs);
    }
    inMessage.clear();
    pauseMs(settlePauseMs);
    job.send(delay);
    awaitReply();
    std::cout << '\n' << std::flush;
    std::cout << (replyConfirms(inMessage, job.confirmed) ? job.success : "error") << '\n' << std::flush;
}

} // namespace qdlink
