// The simulated handheld: a pair of MIDI ports, "out" and "in", as a real
// interface has, that answer like quindrel on the device and record every
// message they receive. The ports are a JACK client's or an ALSA sequencer
// client's, or the handheld sits on the far side of a raw MIDI device; the
// back end (sim/back_end.h) is chosen when it starts.
#pragma once

#include "sim/back_end.h"
#include "sim/device.h"

#include <functional>
#include <string>
#include <vector>

namespace sim {

struct HandheldConfig {
    HandheldBackEnd backEnd = HandheldBackEnd::Jack;
    // Client name of both ports, used exactly; names beginning with
    // "quindrel" are the ones the program finds without asking. Not used by
    // RawMidi, whose port the kernel names.
    std::string clientName = "quindrel";
    // RawMidi: the device, e.g. /dev/snd/midiC0D0 of snd-virmidi.
    std::string rawDevice;
    // RawMidi: the sequencer client whose port programs use, e.g. "USB MIDI
    // Interface" for the gadget's side of a USB MIDI interface; empty: the
    // kernel's client of a snd-virmidi device.
    std::string farClientName;
    DeviceOptions device;
    // Takes as long as a real cable (sim/cable.h), in both directions, one
    // message after the other on each line.
    bool wireSpeed = false;
    // Gap between two bank messages (0: as fast as the ports carry them),
    // so that the program's input queue holds only a few of them at a time.
    unsigned int bankGapMicroseconds = 1000;
    // Told, in a line for humans, of a message that the ports could not
    // deliver; empty: the line goes to standard error.
    std::function<void(const std::string&)> reportLoss;
};

struct ReceivedMessage {
    double seconds; // since the handheld started, when the message was taken
    Bytes bytes;
};

struct Handheld;

// Opens the ports and starts answering. Raises std::runtime_error when the
// ports cannot be opened (JACK or ALSA fails, the JACK client name is taken,
// the raw device cannot be opened).
Handheld* startHandheld(const HandheldConfig& config);

// Stops answering, closes the ports and frees the handheld.
void stopHandheld(Handheld* handheld);

// The names under which a program's RtMidi lists the handheld's ports: the
// one it reads from (the handheld's "out") and the one it writes to.
struct HandheldPortNames {
    std::string out;
    std::string in;
};
HandheldPortNames handheldPortNames(Handheld* handheld);

// Every message received so far, in order of arrival.
std::vector<ReceivedMessage> receivedMessages(Handheld* handheld);

// Sends a message of the handheld's own, unasked, before anything answered
// later.
void sendFromHandheld(Handheld* handheld, const Bytes& message);

// True when nothing waits to be sent: every answer, every message of its
// own and the whole bank have been written to the ports.
bool handheldSentAll(Handheld* handheld);

} // namespace sim
