// The simulated handheld: one JACK client with a MIDI output port "out" and
// an input port "in", as a real interface has, that answers like quindrel on
// the device and records every message it receives.
#pragma once

#include "sim/device.h"

#include <string>
#include <vector>

struct HandheldConfig {
    // Client name of both ports, used exactly; names beginning with
    // "quindrel" are the ones the program finds without asking.
    std::string clientName = "quindrel";
    DeviceOptions device;
    // Takes as long as a real cable: 320 us per byte at 31250 baud, in both
    // directions, one message after the other on each line.
    bool wireSpeed = false;
    // Gap between two bank messages, so that the program's input queue never
    // holds more than a few of them: the program may fall behind by up to
    // 100 ms (100 messages) before anything is lost.
    unsigned int bankGapMicroseconds = 1000;
};

struct ReceivedMessage {
    double seconds; // since the handheld started, when the message was taken
    Bytes bytes;
};

struct Handheld;

// Opens the client and its ports and starts answering. Raises
// std::runtime_error when JACK fails or the client name is taken.
Handheld* startHandheld(const HandheldConfig& config);

// Stops answering, closes the client and frees the handheld.
void stopHandheld(Handheld* handheld);

// Every message received so far, in order of arrival.
std::vector<ReceivedMessage> receivedMessages(Handheld* handheld);

// Sends a message of the handheld's own, unasked, before anything answered
// later.
void sendFromHandheld(Handheld* handheld, const Bytes& message);

// True once the whole bank has been sent after a bank-receive request.
bool bankSent(Handheld* handheld);
