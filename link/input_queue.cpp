#include "link/input_queue.h"

namespace qdlink {

namespace {

bool messageWaits(const InputQueue& queue)
{
    return queue.taken.load(std::memory_order_relaxed) != queue.put.load(std::memory_order_acquire);
}

} // namespace

bool putMessage(InputQueue& queue, const std::vector<unsigned char>& message)
{
    const std::size_t put = queue.put.load(std::memory_order_relaxed);
    if (put - queue.taken.load(std::memory_order_acquire) == inputQueueLimit) {
        queue.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    QueuedMessage& slot = queue.slots[put % inputQueueLimit];
    slot.arrival = std::chrono::steady_clock::now();
    slot.bytes.assign(message.begin(), message.end());
    queue.put.store(put + 1, std::memory_order_release);
    wakeUp(queue.wakeUp);
    return true;
}

void takeMessage(InputQueue& queue, std::vector<unsigned char>& message,
                 std::chrono::steady_clock::time_point& arrival)
{
    message.clear();
    const std::size_t taken = queue.taken.load(std::memory_order_relaxed);
    if (taken == queue.put.load(std::memory_order_acquire)) {
        return;
    }
    QueuedMessage& slot = queue.slots[taken % inputQueueLimit];
    message.swap(slot.bytes);
    arrival = slot.arrival;
    queue.taken.store(taken + 1, std::memory_order_release);
}

bool waitForMessage(InputQueue& queue, std::chrono::steady_clock::time_point until)
{
    // A put after this look also calls the wake-up, so the sleep cannot miss
    // it.
    if (messageWaits(queue)) {
        return true;
    }
    sleepUntilWokenUp(queue.wakeUp, until);
    return messageWaits(queue);
}

std::size_t takeDroppedCount(InputQueue& queue)
{
    return queue.dropped.exchange(0, std::memory_order_relaxed);
}

} // namespace qdlink
