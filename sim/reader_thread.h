// The reading thread of a transport on file descriptors (the ALSA
// sequencer, a raw MIDI device): waits until a descriptor is ready, has the
// transport read what is there as MIDI bytes, joins them into whole
// messages (sim/midi_message_assembler.h) and hands each to the handheld,
// timed on the steady clock.
#pragma once

#include "sim/device.h"

#include <functional>
#include <poll.h>
#include <thread>
#include <vector>

namespace sim {

struct Handheld;

// Appends the bytes that the ready descriptors hold, given with what poll
// found; false when reading ends. It may put another descriptor in the place
// of one of its own (a device opened again).
using ReadBytes = std::function<bool(std::vector<pollfd>& descriptors, Bytes& bytes)>;

class ReaderThread {
public:
    // Starts reading. Raises std::runtime_error when there is no event to
    // stop it with.
    ReaderThread(std::vector<pollfd> descriptors, ReadBytes read, Handheld& handheld);
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;
    // Stops reading and waits for the thread.
    ~ReaderThread();

private:
    void run();

    std::vector<pollfd> descriptors_; // the transport's, then the stop event
    ReadBytes read_;
    Handheld& handheld_;
    int stopEvent_ = -1; // written once to end the thread
    std::thread thread_;
};

} // namespace sim
