// The simulated handheld: a pair of JACK MIDI ports that answer like quindrel
// on the device, and record every message they receive.
#pragma once

#include "sim/device.h"

#include <string>
#include <vector>

struct HandheldConfig {
    // Client name of both ports; names beginning with "quindrel" are the
    // ones the program finds without asking.
    std::string clientName = "quindrel";
    DeviceOptions device;
    // Delays every message by its length on a real cable: 320 us per byte at
    // 31250 baud, in both directions.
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

// Opens the ports and starts answering. Raises RtMidiError when JACK fails.
Handheld* startHandheld(const HandheldConfig& config);

// Stops answering, closes the ports and frees the handheld.
void stopHandheld(Handheld* handheld);

// Every message received so far, in order of arrival.
std::vector<ReceivedMessage> receivedMessages(Handheld* handheld);

// Sends a message of the handheld's own, unasked, before anything queued later.
void sendFromHandheld(Handheld* handheld, const Bytes& message);

// True once the whole bank has been sent after a bank-receive request.
bool bankSent(Handheld* handheld);
