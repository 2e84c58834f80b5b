// What carries the simulated handheld's messages: a JACK client, an ALSA
// sequencer client, the far side of a raw MIDI device. Each is one class
// that implements Transport, in a file of its own (jack_transport.cpp,
// alsa_sequencer_transport.cpp, raw_midi_transport.cpp), opened by
// openTransport (sim/back_end.h).
//
// A transport keeps time on a clock of its own, in microseconds. It hands
// every whole message that arrives to handheldReceived, with the moment it
// was handed over, and writes each message that handheldNextMessage offers
// once the cable has carried it (NextMessage::done), then says so with
// handheldMessageSent. What the handheld answers, when, and the cable's
// pace are the handheld's (sim/answer_schedule.h); a transport decides
// nothing of it. A transport without a clock of its own writes from a
// thread that runs runSender, and reads with a ReaderThread
// (sim/reader_thread.h).
#pragma once

#include "sim/answer_schedule.h"
#include "sim/handheld.h"

#include <cstddef>
#include <functional>
#include <string>

namespace sim {

class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    // Stops carrying messages and closes the ports; by then runSender has
    // been told to end.
    virtual ~Transport() = default;

    // The names under which a program's RtMidi lists the ports.
    virtual HandheldPortNames portNames() const = 0;
};

// A whole message arrived; `at` is when its first byte was handed over.
void handheldReceived(Handheld& handheld, const Bytes& message, double at);

// The next message to write, looked for at `now`; false while none waits.
bool handheldNextMessage(Handheld& handheld, double now, NextMessage& next);

// The message that handheldNextMessage gave has been written, at `now`.
void handheldMessageSent(Handheld& handheld, double now);

// Tells of a message that could not be delivered (HandheldConfig::reportLoss).
void reportLoss(const Handheld& handheld, const std::string& what);

// Now on the steady clock, in microseconds: the clock of the transports
// that have none of their own.
double steadyMicroseconds();

// Writes bytes to the ports, from the sender's thread only.
using WriteBytes = std::function<void(const Bytes& bytes)>;

// The sender's thread of a transport on the steady clock: writes every
// message once the cable has carried it, until the handheld stops. A
// transport that carries a byte stream (`byteStream`) gets each byte once
// it has arrived, as a cable delivers them; the others whole messages.
void runSender(Handheld& handheld, const WriteBytes& write, bool byteStream);

} // namespace sim
