/*
 * Keeps the simulated device's outgoing messages in one schedule and hands them to a transport
 * when they are due. What arrives enters through handheldReceived, which logs it and passes it to
 * the schedule; sending is done by runSender, which occupies its calling thread, or by calls of
 * handheldNextMessage and handheldMessageSent. All of them share the schedule under the mutex, and
 * wake tells a waiting runSender of new work or of the stop.
 */
#include "sim/handheld.h"

#include "sim/transport.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

namespace sim {

using Clock = std::chrono::steady_clock;

// What the transport's threads and the handheld's caller share, under `mutex`.
struct Handheld {
    // Set before the transport opens and only read afterwards, so reportLoss reads it without the
    // lock.
    HandheldConfig config;
    Clock::time_point start = Clock::now();
    std::mutex mutex;
    std::condition_variable wake; // the sender: something new to send, or stop
    std::vector<ReceivedMessage> log;
    AnswerSchedule schedule;
    bool stopping = false;
    std::unique_ptr<Transport> transport;
};

Handheld* startHandheld(const HandheldConfig& config)
{
    auto handheld = std::make_unique<Handheld>();
    handheld->config = config;
    // The schedule has to be ready before the transport opens, as the transport's threads may use
    // it at once. If opening throws, the unique_ptr frees the handheld.
    handheld->schedule = makeAnswerSchedule(config.device, config.wireSpeed, config.bankGapMicroseconds);
    handheld->transport = openTransport(config, *handheld);
    return handheld.release();
}

void stopHandheld(Handheld* handheld)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        // Set under the lock, so that the sender cannot miss the wake-up between testing the flag
        // and starting to wait.
        handheld->stopping = true;
    }
    handheld->wake.notify_all();
    // The transport was given a reference to the handheld, so it has to go first.
    handheld->transport.reset();
    delete handheld;
}

HandheldPortNames handheldPortNames(Handheld* handheld)
{
    return handheld->transport->portNames();
}

std::vector<ReceivedMessage> receivedMessages(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->log;
}

void sendFromHandheld(Handheld* handheld, const Bytes& message)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        takeUnasked(handheld->schedule, message);
    }
    handheld->wake.notify_all();
}

bool handheldSentAll(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    const AnswerSchedule& schedule = handheld->schedule;
    return schedule.unasked.empty() && schedule.pending.empty() && schedule.bankNext >= schedule.bank.size();
}

void handheldReceived(Handheld& handheld, const Bytes& message, double at)
{
    // This time is for the log only; the schedule works with the transport's own time in at.
    const double seconds = std::chrono::duration<double>(Clock::now() - handheld.start).count();
    {
        std::lock_guard<std::mutex> lock(handheld.mutex);
        handheld.log.push_back({seconds, message});
        takeReceived(handheld.schedule, message, at);
    }
    handheld.wake.notify_all();
}

// For senders that do not hold the mutex. runSender holds it already and calls nextMessage
// directly, since a std::mutex must not be locked twice by one thread.
bool handheldNextMessage(Handheld& handheld, double now, NextMessage& next)
{
    std::lock_guard<std::mutex> lock(handheld.mutex);
    return nextMessage(handheld.schedule, now, next);
}

void handheldMessageSent(Handheld& handheld, double now)
{
    std::lock_guard<std::mutex> lock(handheld.mutex);
    messageSent(handheld.schedule, now);
}

void reportLoss(const Handheld& handheld, const std::string& what)
{
    if (handheld.config.reportLoss) {
        handheld.config.reportLoss(what);
    } else {
        std::cerr << "simulated handheld: " << what << "\n";
    }
}

double steadyMicroseconds()
{
    return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

void runSender(Handheld& handheld, const WriteBytes& write, bool byteStream)
{
    // Kept between rounds, which relies on nextMessage giving the same message until messageSent
    // is called.
    std::size_t written = 0; // of the message in line
    std::unique_lock<std::mutex> lock(handheld.mutex);
    while (!handheld.stopping) {
        NextMessage next;
        const double now = steadyMicroseconds();
        if (!nextMessage(handheld.schedule, now, next)) {
            handheld.wake.wait(lock);
            continue;
        }
        const std::size_t size = next.bytes.size();
        // With 3 of 11 bytes arrived by now, a byte stream gets those 3 and any other transport
        // gets none until the whole message is done.
        const std::size_t due = byteStream ? bytesArrivedBy(handheld.schedule.fromHandheld, next.start, size, now)
                                           : (next.done <= now ? size : 0);
        if (due > written) {
            const Bytes bytes(next.bytes.begin() + static_cast<std::ptrdiff_t>(written),
                              next.bytes.begin() + static_cast<std::ptrdiff_t>(due));
            // Released during the write, so that messages can still be received and queued if it
            // takes long.
            lock.unlock();
            write(bytes);
            lock.lock();
            written = due;
        }
        if (written == size) {
            // The clock is read again because the write may have taken time.
            messageSent(handheld.schedule, steadyMicroseconds());
            written = 0;
            continue;
        }
        // Until the next byte, or the whole message, has arrived.
        const double wakeAt =
            byteStream ? bytesArrived(handheld.schedule.fromHandheld, next.start, written + 1) : next.done;
        const auto deadline = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(wakeAt)));
        // A notification ends the wait early, and the loop then looks at the stop flag and the
        // schedule afresh.
        handheld.wake.wait_until(lock, deadline);
    }
}

} // namespace sim
