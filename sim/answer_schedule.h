// The handheld over time, without I/O: what it answers to each message
// (sim/device.h) and when, on a transport's clock in microseconds. Every
// received message reaches the handheld once the cable has carried it; its
// answers leave in order, each once the line back is free; a requested bank
// follows a message at a time with a gap before each and the bank's own
// pause. Every transport drives one schedule.
#pragma once

#include "sim/cable.h"
#include "sim/device.h"

#include <cstddef>
#include <deque>
#include <vector>

namespace sim {

// A message waiting to leave, from `due` on.
struct Outgoing {
    double due;
    Bytes bytes;
    bool bankMessage;
};

struct AnswerSchedule {
    DeviceOptions options;
    double bankGapMicroseconds = 0;
    CableLine toHandheld;
    CableLine fromHandheld;
    DeviceState device;
    std::deque<Bytes> unasked; // until the transport next looks: then they go in line
    std::deque<Outgoing> pending;
    std::vector<Bytes> bank; // the bank messages still to send
    std::size_t bankNext = 0;
    std::size_t bankBytesSent = 0;
    double bankDue = 0;
    bool bankQueued = false; // the next bank message is in `pending`
};

// A schedule for a handheld with these options; at wire speed both lines
// carry 320 us per byte.
AnswerSchedule makeAnswerSchedule(const DeviceOptions& options, bool wireSpeed, unsigned int bankGapMicroseconds);

// A message whose first byte the transport handed over at `at`: queues the
// answers, due once its last byte has reached the handheld.
void takeReceived(AnswerSchedule& schedule, const Bytes& message, double at);

// A message of the handheld's own, to leave as soon as the line allows,
// after everything already waiting and before the answers to what arrives
// from now on.
void takeUnasked(AnswerSchedule& schedule, Bytes message);

// The next message to leave: when its first byte goes on the line and when
// its last byte has arrived at the far end.
struct NextMessage {
    Bytes bytes;
    double start;
    double done;
};

// The next message in line, looked for at `now`; false while none waits.
bool nextMessage(AnswerSchedule& schedule, double now, NextMessage& next);

// The message that nextMessage gave has been sent whole, at `now`: the line
// is busy until it has arrived, and the bank's gap counts from then, so that
// after a late start the bank goes on at its pace instead of in a burst.
void messageSent(AnswerSchedule& schedule, double now);

} // namespace sim
