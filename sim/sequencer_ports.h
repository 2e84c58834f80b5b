// The simulated handheld's ports on the ALSA sequencer: one client with a
// port "in", to which programs write, and a port "out", which they read.
// A thread of its own reads what arrives and hands over whole messages.
#pragma once

#include <string>
#include <vector>

struct SequencerPorts;

// Called on the reading thread with every whole message that arrived.
using MessageHandler = void (*)(const std::vector<unsigned char>& message, void* context);

// Opens the client and its two ports and starts reading. Returns null, with
// the reason in `error`, when the sequencer cannot be opened.
SequencerPorts* openSequencerPorts(const std::string& clientName, MessageHandler handler, void* context,
                                   std::string& error);

// Sends one message from the port "out" to every program that reads it.
// Safe from any thread.
void sendSequencerMessage(SequencerPorts* ports, const std::vector<unsigned char>& message);

// The names under which RtMidi lists the two ports, "quindrel:in 128:0" and
// "quindrel:out 128:1": client and port name, then client and port number.
std::string sequencerInName(const SequencerPorts* ports);
std::string sequencerOutName(const SequencerPorts* ports);

// Stops reading and closes the client.
void closeSequencerPorts(SequencerPorts* ports);

// A port of some client on the sequencer, e.g. the kernel's port of a
// snd-virmidi device.
struct SequencerPort {
    int client = -1; // -1: there is no such port
    int port = -1;
    std::string name; // as RtMidi lists it
};

// The first port of the client with this name.
SequencerPort findClientPort(const std::string& clientName);

// Every port of every client, named as RtMidi names them.
std::vector<std::string> sequencerPortNames();
