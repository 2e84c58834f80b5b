// The messages that arrive on the input port, on their way from the MIDI
// library's input thread to the program's thread: at most inputQueueLimit
// waiting, taken out oldest first, one at a time, each with the time at which
// it arrived; a message that arrives while the queue is full is dropped and
// counted. One thread puts, one thread takes; neither takes a lock. The
// taking side may sleep until the next message: each put wakes it.
#pragma once

#include "os/wake_up.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

namespace qdlink {

constexpr unsigned int inputQueueLimit = 100;

struct QueuedMessage {
    std::vector<unsigned char> bytes;
    std::chrono::steady_clock::time_point arrival;
};

struct InputQueue {
    std::array<QueuedMessage, inputQueueLimit> slots;
    // Counts since the start, each written by one side only: a slot belongs
    // to the putting side until `put` passes it, then to the taking side
    // until `taken` passes it.
    std::atomic<std::size_t> put{0};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> dropped{0};
    // Called after every put; open it (openWakeUp) before the first wait.
    WakeUp wakeUp;
};

// On the input thread: queues a copy of the message with the time now, then
// wakes the taking side; false when the queue was full and the message was
// dropped.
bool putMessage(InputQueue& queue, const std::vector<unsigned char>& message);

// On the program's thread: empties `message`, then moves the oldest waiting
// message into it and its time of arrival into `arrival`, if there is one.
void takeMessage(InputQueue& queue, std::vector<unsigned char>& message,
                 std::chrono::steady_clock::time_point& arrival);

// On the program's thread: sleeps until a message waits, until the queue's
// wake-up is called for another reason (a cancel), or until `until`. True
// when a message waits.
bool waitForMessage(InputQueue& queue, std::chrono::steady_clock::time_point until);

// On the program's thread: how many messages were dropped since the last
// call.
std::size_t takeDroppedCount(InputQueue& queue);

} // namespace qdlink
