#include "link/input_queue.h"

#include <algorithm>

namespace qdlink {

const char* const tooLongForSlot = "for being longer than 32 bytes";
const char* const otherPlaces = "at further places below the program";

namespace {

bool messageWaits(const InputQueue& queue)
{
    return queue.taken.load(std::memory_order_relaxed) != queue.put.load(std::memory_order_acquire);
}

// The entry that counts losses at `where`: the one that names it, else the
// first free one, claimed for it, else the one for all further places.
LossPlace& lossPlace(InputQueue& queue, const char* where)
{
    for (LossPlace& place : queue.lossPlaces) {
        const char* named = place.where.load(std::memory_order_acquire);
        if (named == nullptr && place.where.compare_exchange_strong(named, where, std::memory_order_acq_rel)) {
            return place;
        }
        // A failed claim leaves in `named` what another thread put there.
        if (named == where) {
            return place;
        }
    }
    return queue.otherLosses;
}

void takeLoss(LossPlace& place, const char* where, std::vector<LostMessages>& losses)
{
    const bool unknown = place.countUnknown.exchange(false, std::memory_order_relaxed);
    const std::size_t count = place.count.exchange(0, std::memory_order_relaxed);
    if (unknown || count != 0) {
        losses.push_back({where, unknown ? unknownLossCount : count});
    }
}

} // namespace

bool putMessage(InputQueue& queue, const unsigned char* bytes, std::size_t size)
{
    if (size > slotBytes) {
        countLostMessages(queue, tooLongForSlot, 1);
        return false;
    }
    const std::size_t put = queue.put.load(std::memory_order_relaxed);
    if (put - queue.taken.load(std::memory_order_acquire) == inputQueueLimit) {
        queue.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    QueuedMessage& slot = queue.slots[put % inputQueueLimit];
    slot.arrival = std::chrono::steady_clock::now();
    slot.size = static_cast<std::uint8_t>(size);
    std::copy(bytes, bytes + size, slot.bytes.begin());
    queue.put.store(put + 1, std::memory_order_release);
    wakeUp(queue.wakeUp);
    return true;
}

void countLostMessages(InputQueue& queue, const char* where, std::size_t count)
{
    LossPlace& place = lossPlace(queue, where);
    if (count == unknownLossCount) {
        place.countUnknown.store(true, std::memory_order_relaxed);
    } else {
        place.count.fetch_add(count, std::memory_order_relaxed);
    }
    wakeUp(queue.wakeUp);
}

void takeMessage(InputQueue& queue, std::vector<unsigned char>& message,
                 std::chrono::steady_clock::time_point& arrival)
{
    message.clear();
    const std::size_t taken = queue.taken.load(std::memory_order_relaxed);
    if (taken == queue.put.load(std::memory_order_acquire)) {
        return;
    }
    const QueuedMessage& slot = queue.slots[taken % inputQueueLimit];
    message.assign(slot.bytes.begin(), slot.bytes.begin() + slot.size);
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

std::vector<LostMessages> takeLostMessages(InputQueue& queue)
{
    std::vector<LostMessages> losses;
    for (LossPlace& place : queue.lossPlaces) {
        const char* where = place.where.load(std::memory_order_acquire);
        if (where == nullptr) {
            break; // entries are claimed in order: none after this one either
        }
        takeLoss(place, where, losses);
    }
    takeLoss(queue.otherLosses, otherPlaces, losses);
    return losses;
}

} // namespace qdlink
