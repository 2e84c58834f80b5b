// Ports on the ALSA sequencer, named as RtMidi lists them: client and port
// name, then client and port number, e.g. "quindrel:in 128:0".
#pragma once

#include <string>
#include <vector>

namespace sim {

std::string sequencerPortName(const std::string& client, const std::string& port, int clientNumber,
                              int portNumber);

// A port of some client on the sequencer, e.g. the kernel's port of a
// snd-virmidi device.
struct SequencerPort {
    int client = -1; // -1: there is no such port
    int port = -1;
    std::string name; // as RtMidi lists it
};

// The first port of the client with this name.
SequencerPort findClientPort(const std::string& clientName);

// Every port of every client.
std::vector<std::string> sequencerPortNames();

} // namespace sim
