#include "link/midi_input.h"

#include "link/alsa/rawmidi_overruns.h"
#include "link/midi_link.h"

namespace qdlink {

namespace {

// RtMidi's own input queue hands messages from its input thread to the
// caller's through plain, unsynchronised indices (a data race on every
// fetch). So its callback puts each message into a queue of the program's
// own instead, which hands them over through atomics.
void onInMessage(double, std::vector<unsigned char>* message, void* queue)
{
    putMessage(*static_cast<InputQueue*>(queue), message->data(), message->size());
}

} // namespace

void openInputPort(unsigned int number, const std::string& portName, InputQueue& queue)
{
    midiIn->setCallback(onInMessage, &queue);
    midiIn->openPort(number, portName);
    if (midiIn->getCurrentApi() == RtMidi::LINUX_ALSA) {
        watchRawMidiOverruns(midiIn->getPortName(number));
    }
}

bool inputPortOpen()
{
    return midiIn != nullptr && midiIn->isPortOpen();
}

std::optional<std::string> inputPortFailure()
{
    return std::nullopt;
}

void closeInputPort()
{
    if (inputPortOpen()) {
        midiIn->closePort();
    }
}

} // namespace qdlink
