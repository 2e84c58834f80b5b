// The simulated handheld: a pair of MIDI ports that answer like quindrel on
// the device, and record every message they receive. The ports are JACK's or
// the ALSA sequencer's, or the handheld sits on the far side of a raw MIDI
// device, chosen when it starts.
#pragma once

#include "sim/device.h"

#include <string>
#include <vector>

enum class HandheldBackEnd {
    Jack,          // a JACK client with the ports "in" and "out"
    AlsaSequencer, // an ALSA sequencer client with the ports "in" and "out"
    RawMidi,       // the far side of a raw MIDI device; programs use its sequencer port
};

struct HandheldConfig {
    HandheldBackEnd backEnd = HandheldBackEnd::Jack;
    // Client name of both ports; names beginning with "quindrel" are the
    // ones the program finds without asking. Not used by RawMidi, whose port
    // the kernel names.
    std::string clientName = "quindrel";
    // RawMidi: the device, e.g. /dev/snd/midiC0D0 of snd-virmidi.
    std::string rawDevice;
    DeviceOptions device;
    // Delays every message by its length on a real cable: 320 us per byte at
    // 31250 baud, in both directions. RawMidi writes its bytes one by one at
    // that pace.
    bool wireSpeed = false;
    // Gap between two bank bytes, so that the program's input queue never
    // holds more than a few of them.
    unsigned int bankGapMicroseconds = 500;
};

struct ReceivedMessage {
    double seconds; // since the handheld started
    Bytes bytes;
};

struct Handheld;

// Opens the ports and starts answering. Raises RtMidiError when the ports
// cannot be opened.
Handheld* startHandheld(const HandheldConfig& config);

// The names under which a program's RtMidi lists the handheld's ports: the
// one it reads from (the handheld's "out") and the one it writes to.
struct HandheldPortNames {
    std::string out;
    std::string in;
};
HandheldPortNames handheldPortNames(Handheld* handheld);

// On ALSA: true once some program reads what the handheld sends.
bool alsaHandheldIsHeard(Handheld* handheld);

// Stops answering, closes the ports and frees the handheld.
void stopHandheld(Handheld* handheld);

// Every message received so far, in order of arrival.
std::vector<ReceivedMessage> receivedMessages(Handheld* handheld);

// Sends a message of the handheld's own, unasked, before anything queued later.
void sendFromHandheld(Handheld* handheld, const Bytes& message);

// True once the whole bank has been sent after a bank-receive request.
bool bankSent(Handheld* handheld);
