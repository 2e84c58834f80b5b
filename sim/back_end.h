// The simulated handheld's back ends by name, and the one factory that opens
// the transport of each. A new transport is one file of its own (see
// sim/transport.h), its name here, a line in the table of back_end.cpp and
// its place in sim/CMakeLists.txt.
#pragma once

#include <memory>
#include <string>

namespace sim {

enum class HandheldBackEnd {
    Jack,          // "jack": a JACK client with the ports "out" and "in"
    AlsaSequencer, // "alsa": an ALSA sequencer client with the ports "in" and "out"
    RawMidi,       // "raw:DEVICE": the far side of a raw MIDI device; programs use its sequencer port
};

// Reads a back end's name: "jack", "alsa" or "raw:DEVICE" (e.g.
// raw:/dev/snd/midiC0D0 of snd-virmidi); false for any other.
bool parseBackEnd(const std::string& name, HandheldBackEnd& backEnd, std::string& rawDevice);

struct HandheldConfig;
struct Handheld;
class Transport;

// Opens the ports of the configuration's back end for the handheld and
// starts carrying its messages. Raises std::runtime_error when the ports
// cannot be opened.
std::unique_ptr<Transport> openTransport(const HandheldConfig& config, Handheld& handheld);

} // namespace sim
