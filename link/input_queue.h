// The messages that arrive on the input port, on their way from the MIDI
// library's input thread to the program's thread: at most inputQueueLimit
// waiting, taken out oldest first, one at a time; a message that arrives
// while the queue is full is dropped and counted. One thread puts, one
// thread takes; neither waits nor takes a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace qdlink {

constexpr unsigned int inputQueueLimit = 100;

struct InputQueue {
    std::array<std::vector<unsigned char>, inputQueueLimit> slots;
    // Counts since the start, each written by one side only: a slot belongs
    // to the putting side until `put` passes it, then to the taking side
    // until `taken` passes it.
    std::atomic<std::size_t> put{0};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> dropped{0};
};

// On the input thread: queues a copy of the message; false when the queue
// was full and the message was dropped.
bool putMessage(InputQueue& queue, const std::vector<unsigned char>& message);

// On the program's thread: empties `message`, then moves the oldest waiting
// message into it, if there is one.
void takeMessage(InputQueue& queue, std::vector<unsigned char>& message);

// On the program's thread: how many messages were dropped since the last
// call.
std::size_t takeDroppedCount(InputQueue& queue);

} // namespace qdlink
