// The messages that arrive on the input port, on their way from the MIDI
// library's input thread (or a MIDI driver's callback) to the program's
// thread: at most inputQueueLimit waiting, taken out oldest first, one at a
// time, each with the time at which it arrived; a message that arrives while
// the queue is full is dropped and counted. One thread puts, one thread
// takes; neither takes a lock, and the putting side never allocates: every
// slot is part of the queue, made before any port opens. The taking side may
// sleep until the next message: each put wakes it.
//
// The queue also counts the messages that were lost before it could hold
// them, with where they were lost (in the system's MIDI layer below the
// program, or too long for a slot), so that no wait takes a loss silently.
#pragma once

#include "os/wake_up.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qdlink {

// A bank byte's message is 11 bytes, and a MIDI cable carries one byte per
// 320 us (31250 baud, 10 bits a byte): 3.52 ms a message.
constexpr std::chrono::microseconds cableBankMessageTime{11 * 320};
// What a stall can bring: 30 s of a bank at the cable's pace, which a USB
// interface or the ALSA sequencer hands over in one burst when the program
// runs again (8523 messages).
constexpr std::chrono::seconds heldStall{30};
constexpr unsigned int inputQueueLimit = static_cast<unsigned int>(
    (std::chrono::microseconds(heldStall).count() + cableBankMessageTime.count() - 1) / cableBankMessageTime.count());

// The longest message that a slot holds. The handheld's longest is 28 bytes
// (the echo of a 16-byte block). A longer one, from another device or a
// handheld that speaks more, is not kept in part (its bytes 7 and 8 would
// read as a bank byte that was never sent): it is counted as lost, at
// tooLongForSlot, whose text names this size.
constexpr std::size_t slotBytes = 32;
extern const char* const tooLongForSlot;

struct QueuedMessage {
    std::chrono::steady_clock::time_point arrival;
    std::uint8_t size;
    std::array<unsigned char, slotBytes> bytes;
};

// The count given to countLostMessages when a system says that messages were
// lost but not how many.
constexpr std::size_t unknownLossCount = std::numeric_limits<std::size_t>::max();

// The messages lost at one place. `where` is the place's text with static
// storage, e.g. "in the ALSA sequencer"; null while the entry is free.
struct LossPlace {
    std::atomic<const char*> where{nullptr};
    std::atomic<std::size_t> count{0};
    std::atomic<bool> countUnknown{false};
};

// Places named so far in a run, each in an entry of its own; a further one
// counts in `otherPlaces`.
constexpr std::size_t lossPlaceLimit = 8;
extern const char* const otherPlaces;

struct InputQueue {
    std::array<QueuedMessage, inputQueueLimit> slots;
    // Counts since the start, each written by one side only: a slot belongs
    // to the putting side until `put` passes it, then to the taking side
    // until `taken` passes it.
    std::atomic<std::size_t> put{0};
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> dropped{0};
    std::array<LossPlace, lossPlaceLimit> lossPlaces;
    LossPlace otherLosses;
    // Called after every put; open it (openWakeUp) before the first wait.
    WakeUp wakeUp;
};

// On the input thread: queues a copy of the `size` bytes at `bytes` with the
// time now, then wakes the taking side; false when the message was not
// queued: dropped because the queue was full, or counted as lost because it
// is longer than a slot. Never allocates, never takes a lock.
bool putMessage(InputQueue& queue, const unsigned char* bytes, std::size_t size);

// On any thread, also inside a MIDI driver's callback or a signal handler
// (atomics only, no allocation, no lock): counts `count` messages (or
// unknownLossCount) lost before the queue could hold them, at `where`, a
// text with static storage that completes "messages were lost ...", e.g.
// "in the ALSA sequencer". Wakes the taking side, which learns of the loss
// at its next fetch.
void countLostMessages(InputQueue& queue, const char* where, std::size_t count);

// On the program's thread: empties `message`, then moves the oldest waiting
// message into it and its time of arrival into `arrival`, if there is one.
void takeMessage(InputQueue& queue, std::vector<unsigned char>& message,
                 std::chrono::steady_clock::time_point& arrival);

// On the program's thread: sleeps until a message waits, until the queue's
// wake-up is called for another reason (a cancel), or until `until`. True
// when a message waits.
bool waitForMessage(InputQueue& queue, std::chrono::steady_clock::time_point until);

// On the program's thread: how many messages were dropped since the last
// call because the queue was full.
std::size_t takeDroppedCount(InputQueue& queue);

// Messages lost at one place, as the program's thread takes them.
struct LostMessages {
    std::string where;
    std::size_t count; // unknownLossCount when not known
};

// On the program's thread: the losses counted by countLostMessages since the
// last call, one entry per place, in the order in which the places were
// first named.
std::vector<LostMessages> takeLostMessages(InputQueue& queue);

} // namespace qdlink
