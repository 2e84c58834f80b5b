#include "link/midi_link.h"

#include "link/midi_api.h"
#include "link/pause.h"

namespace qdlink {

RtMidiOut* midiOut = nullptr;
RtMidiIn* midiIn = nullptr;
std::vector<unsigned char> outMessage;
std::vector<unsigned char> inMessage;

// RtMidi's JACK back end frees port buffers in its destructor while its
// process callback may still run; one period (16 frames at 48 kHz) is far
// below this.
constexpr unsigned int teardownPauseMs = 20;

void createPorts()
{
    midiOut = new RtMidiOut(midiApi(), "RtMidi Output Client");
    midiIn = new RtMidiIn(midiApi(), "RtMidi Input Client", inputQueueLimit);
    midiIn->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/true, /*midiSense=*/true);
}

void deletePorts()
{
    if (midiOut != nullptr) {
        midiOut->closePort();
    }
    if (midiIn != nullptr) {
        midiIn->closePort();
    }
    if (midiOut != nullptr || midiIn != nullptr) {
        pauseMs(teardownPauseMs);
    }
    delete midiOut;
    midiOut = nullptr;
    delete midiIn;
    midiIn = nullptr;
}

void sendOutMessage()
{
    midiOut->sendMessage(&outMessage);
    outMessage.clear();
}

void fetchInMessage()
{
    midiIn->getMessage(&inMessage);
}

} // namespace qdlink
