#include "link/input_queue.h"

namespace qdlink {

bool putMessage(InputQueue& queue, const std::vector<unsigned char>& message)
{
    const std::size_t put = queue.put.load(std::memory_order_relaxed);
    if (put - queue.taken.load(std::memory_order_acquire) == inputQueueLimit) {
        queue.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    queue.slots[put % inputQueueLimit].assign(message.begin(), message.end());
    queue.put.store(put + 1, std::memory_order_release);
    return true;
}

void takeMessage(InputQueue& queue, std::vector<unsigned char>& message)
{
    message.clear();
    const std::size_t taken = queue.taken.load(std::memory_order_relaxed);
    if (taken == queue.put.load(std::memory_order_acquire)) {
        return;
    }
    message.swap(queue.slots[taken % inputQueueLimit]);
    queue.taken.store(taken + 1, std::memory_order_release);
}

std::size_t takeDroppedCount(InputQueue& queue)
{
    return queue.dropped.exchange(0, std::memory_order_relaxed);
}

} // namespace qdlink
