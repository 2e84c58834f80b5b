/*
 * Sends each received MIDI message back unchanged, from inside the callback that delivers it. One
 * heap-allocated record holds the ports and is the callbacks' context pointer, so it must outlive
 * them. Starting fills either its raw port or its RtMidi pair, and stopping tells by the raw
 * pointer which to close.
 */
#include "bench/midi_echo.h"

#include "sim/raw_midi_port.h"

#include <RtMidi.h>

#include <stdexcept>

namespace {

constexpr char echoOutClient[] = "echo-out";
constexpr char echoInClient[] = "echo-in";

} // namespace

struct MidiEcho {
    RtMidiOut* out = nullptr;
    RtMidiIn* in = nullptr;
    RawMidiPort* raw = nullptr;
    HandheldPortNames names;
};

namespace {

void echoRtMidi(double, std::vector<unsigned char>* message, void* context)
{
    static_cast<MidiEcho*>(context)->out->sendMessage(message);
}

void echoRaw(const std::vector<unsigned char>& message, void* context)
{
    sendRawMidiMessage(static_cast<MidiEcho*>(context)->raw, message);
}

} // namespace

MidiEcho* startMidiEcho(const TestBackEnd& backEnd)
{
    auto* echo = new MidiEcho;
    if (backEnd.handheld == HandheldBackEnd::RawMidi) {
        std::string error;
        echo->raw = openRawMidiPort(backEnd.rawDevice, /*cablePace=*/false, echoRaw, echo, error);
        if (echo->raw == nullptr) {
            delete echo;
            throw std::runtime_error(error);
        }
        echo->names = {rawMidiPortName(echo->raw), rawMidiPortName(echo->raw)};
        return echo;
    }
    const RtMidi::Api api = backEnd.handheld == HandheldBackEnd::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
    try {
        echo->out = new RtMidiOut(api, echoOutClient);
        echo->in = new RtMidiIn(api, echoInClient);
        // RtMidi drops SysEx unless told otherwise, so without the first false no packet would
        // reach the callback.
        echo->in->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/true, /*midiSense=*/true);
        // The output object already exists here, because the callback uses it without a null
        // check.
        echo->in->setCallback(echoRtMidi, echo);
        echo->out->openVirtualPort("out");
        echo->in->openVirtualPort("in");
    } catch (...) {
        // Whichever constructor threw left its pointer null, and deleting null does nothing. The
        // input goes first, since its callback sends through the output.
        delete echo->in;
        delete echo->out;
        delete echo;
        throw;
    }
    echo->names = {std::string(echoOutClient) + ":out", std::string(echoInClient) + ":in"};
    return echo;
}

HandheldPortNames midiEchoPortNames(const MidiEcho* echo)
{
    return echo->names;
}

void stopMidiEcho(MidiEcho* echo)
{
    if (echo->raw != nullptr) {
        closeRawMidiPort(echo->raw);
    } else {
        // One port at a time, as the program's own teardown does.
        echo->in->closePort();
        // Destroying the input ends its callbacks, so none can still use the output deleted below.
        delete echo->in;
        echo->out->closePort();
        delete echo->out;
    }
    delete echo;
}
