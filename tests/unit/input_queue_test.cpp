// The input queue between the MIDI library's input thread and the program's
// thread: order, its limit, the slots' size, the times of arrival, the
// losses counted below it, the hand-over between two threads (run under
// ThreadSanitizer in CI), and the wake-up that lets the taking side sleep
// until the next message.
#include "link/input_queue.h"

#include "protocol/data_packet.h"

#include "case_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

using qdlink::InputQueue;
using qdlink::inputQueueLimit;
using qdlink::LostMessages;
using qdlink::unknownLossCount;
using Clock = std::chrono::steady_clock;
using Message = std::vector<unsigned char>;

namespace {

// Far enough that a wait which ends by its deadline shows a lost wake-up,
// and every test still ends.
constexpr std::chrono::seconds longWait{10};

// A message that carries its number n in three bytes, and its length varies
// with n, so that a torn or stale slot shows.
Message numbered(std::size_t n)
{
    Message message{0xF0, static_cast<unsigned char>(n & 0x7F), static_cast<unsigned char>((n >> 7) & 0x7F),
                    static_cast<unsigned char>((n >> 14) & 0x7F)};
    message.resize(4 + n % 5, static_cast<unsigned char>(n % 5));
    message.push_back(0xF7);
    return message;
}

std::size_t numberOf(const Message& message)
{
    return message[1] | (std::size_t{message[2]} << 7) | (std::size_t{message[3]} << 14);
}

std::unique_ptr<InputQueue> openQueue()
{
    auto queue = std::make_unique<InputQueue>();
    EXPECT_FALSE(qdlink::openWakeUp(queue->wakeUp));
    return queue;
}

bool put(InputQueue& queue, const Message& message)
{
    return qdlink::putMessage(queue, message.data(), message.size());
}

void take(InputQueue& queue, Message& message)
{
    Clock::time_point arrival;
    qdlink::takeMessage(queue, message, arrival);
}

} // namespace

TEST(InputQueue, GivesOneMessagePerTakeOldestFirstAndNothingWhenEmpty)
{
    auto queue = openQueue();
    Message taken{0x01, 0x02};
    take(*queue, taken);
    EXPECT_TRUE(taken.empty()) << "an empty queue leaves the message empty";
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(put(*queue, numbered(n)));
    }
    for (std::size_t n = 0; n < 3; ++n) {
        take(*queue, taken);
        EXPECT_EQ(taken, numbered(n));
    }
    take(*queue, taken);
    EXPECT_TRUE(taken.empty());
}

TEST(InputQueue, DropsAndCountsWhatArrivesWhileItIsFull)
{
    auto queue = openQueue();
    // Around the ring more than once, so that the limit holds wherever the
    // counts stand.
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t n = 0; n < inputQueueLimit; ++n) {
            ASSERT_TRUE(put(*queue, numbered(n))) << n;
        }
        EXPECT_FALSE(put(*queue, numbered(1000)));
        EXPECT_FALSE(put(*queue, numbered(1001)));
        EXPECT_EQ(qdlink::takeDroppedCount(*queue), 2u);
        EXPECT_TRUE(qdlink::takeLostMessages(*queue).empty()) << "a drop is no loss below the queue";
        EXPECT_EQ(qdlink::takeDroppedCount(*queue), 0u) << "each drop is reported once";
        Message taken;
        take(*queue, taken);
        EXPECT_EQ(taken, numbered(0)) << "the oldest stays, the newer ones went";
        EXPECT_TRUE(put(*queue, numbered(inputQueueLimit))) << "one free slot again";
        for (std::size_t n = 1; n <= inputQueueLimit; ++n) {
            take(*queue, taken);
            ASSERT_EQ(taken, numbered(n));
        }
        take(*queue, taken);
        EXPECT_TRUE(taken.empty());
    }
}

TEST(InputQueue, HoldsThirtySecondsOfABankAtTheCablesPace)
{
    // One 11-byte message per bank byte, each byte 320 us on a 31250-baud
    // cable: what the sequencer or a USB interface hands over at once after
    // the program stood that long.
    EXPECT_GE(std::chrono::microseconds(11 * 320) * inputQueueLimit, std::chrono::seconds(30));
}

TEST(InputQueue, KeepsAMessageThatFillsASlotWholeAndCountsALongerOneAsLost)
{
    auto queue = openQueue();
    // The protocol's longest message, a block of four words in a data packet.
    EXPECT_LE(qdlink::dataPacket(0x7F, Message(16, 0xFF)).size(), qdlink::slotBytes);
    Message longest(qdlink::slotBytes, 0x11);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    Message tooLong(qdlink::slotBytes + 1, 0x22);
    tooLong.front() = 0xF0;
    tooLong.back() = 0xF7;
    EXPECT_TRUE(put(*queue, longest));
    EXPECT_FALSE(put(*queue, tooLong));
    EXPECT_TRUE(put(*queue, numbered(7)));
    Message taken;
    take(*queue, taken);
    EXPECT_EQ(taken, longest);
    take(*queue, taken);
    EXPECT_EQ(taken, numbered(7)) << "nothing of the long message may be taken";
    take(*queue, taken);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(qdlink::takeLostMessages(*queue), (std::vector<LostMessages>{{qdlink::tooLongForSlot, 1}}));
    EXPECT_EQ(qdlink::takeDroppedCount(*queue), 0u) << "the queue was not full";
    EXPECT_NE(std::string(qdlink::tooLongForSlot).find(std::to_string(qdlink::slotBytes)), std::string::npos)
        << "the line names the slots' size";
}

TEST(InputQueue, CountsLossesBelowItByPlaceInTheOrderNamedAndGivesEachOnce)
{
    auto queue = openQueue();
    const char* const driver = "in the MIDI driver";
    const char* const sequencer = "in the ALSA sequencer";
    qdlink::countLostMessages(*queue, driver, 3);
    qdlink::countLostMessages(*queue, sequencer, unknownLossCount);
    qdlink::countLostMessages(*queue, driver, 2);
    qdlink::countLostMessages(*queue, sequencer, 4);
    EXPECT_EQ(qdlink::takeLostMessages(*queue),
              (std::vector<LostMessages>{{driver, 5}, {sequencer, unknownLossCount}}))
        << "a count that is not known stays unknown with known ones beside it";
    EXPECT_TRUE(qdlink::takeLostMessages(*queue).empty()) << "each loss is taken once";
    qdlink::countLostMessages(*queue, sequencer, 1);
    EXPECT_EQ(qdlink::takeLostMessages(*queue), (std::vector<LostMessages>{{sequencer, 1}}));
    EXPECT_EQ(qdlink::takeDroppedCount(*queue), 0u) << "a loss below the queue is no drop of the full queue";
}

TEST(InputQueue, CountsLossesAtMorePlacesThanItTellsApartAtFurtherPlaces)
{
    auto queue = openQueue();
    static std::vector<std::string> places;
    for (std::size_t n = 0; n < qdlink::lossPlaceLimit + 2; ++n) {
        places.push_back("at place " + std::to_string(n));
    }
    for (const std::string& place : places) {
        qdlink::countLostMessages(*queue, place.c_str(), 1);
    }
    std::vector<LostMessages> expected;
    for (std::size_t n = 0; n < qdlink::lossPlaceLimit; ++n) {
        expected.push_back({places[n], 1});
    }
    expected.push_back({qdlink::otherPlaces, 2});
    EXPECT_EQ(qdlink::takeLostMessages(*queue), expected);
}

TEST(InputQueue, CountsEveryLossThatThreadsReportAtOnceAtPlacesNamedAtOnce)
{
    // Driver callbacks and the library's thread may name their places for
    // the first time at the same moment.
    auto queue = openQueue();
    const char* const places[] = {"in place a", "in place b", "in place c"};
    constexpr std::size_t threads = 4;
    constexpr std::size_t perThread = 20000;
    std::vector<std::size_t> expected(3, 0);
    std::atomic<std::size_t> finished{0};
    std::vector<std::thread> counting;
    for (std::size_t t = 0; t < threads; ++t) {
        for (std::size_t n = 0; n < perThread; ++n) {
            ++expected[(n + t) % 3];
        }
        counting.emplace_back([&, t] {
            for (std::size_t n = 0; n < perThread; ++n) {
                qdlink::countLostMessages(*queue, places[(n + t) % 3], 1);
            }
            finished.fetch_add(1);
        });
    }
    std::vector<std::size_t> byPlace(3, 0);
    std::size_t otherPlaces = 0;
    const auto takeAll = [&] {
        for (const LostMessages& lost : qdlink::takeLostMessages(*queue)) {
            std::size_t p = 0;
            while (p < 3 && lost.where != places[p]) {
                ++p;
            }
            (p < 3 ? byPlace[p] : otherPlaces) += lost.count;
        }
    };
    // Taken while they count, and once more after.
    while (finished.load() < threads) {
        takeAll();
    }
    for (std::thread& thread : counting) {
        thread.join();
    }
    takeAll();
    EXPECT_EQ(byPlace, expected);
    EXPECT_EQ(otherPlaces, 0u) << "a place got two entries, or none";
}

TEST(InputQueue, ALossWakesTheTakingSide)
{
    auto queue = openQueue();
    qdlink::countLostMessages(*queue, "in the MIDI driver", unknownLossCount);
    EXPECT_TRUE(qdlink::sleepUntilWokenUp(queue->wakeUp, Clock::now() + longWait)) << "the sleep ran to its deadline";
}

TEST(InputQueue, EachMessageCarriesTheTimeItWasPutNotTheTimeItWasTaken)
{
    auto queue = openQueue();
    std::vector<Clock::time_point> before;
    std::vector<Clock::time_point> after;
    for (std::size_t n = 0; n < 3; ++n) {
        before.push_back(Clock::now());
        put(*queue, numbered(n));
        after.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::size_t n = 0; n < 3; ++n) {
        Message taken;
        Clock::time_point arrival;
        qdlink::takeMessage(*queue, taken, arrival);
        ASSERT_EQ(taken, numbered(n));
        EXPECT_GE(arrival, before[n]) << n;
        EXPECT_LE(arrival, after[n]) << n;
    }
}

TEST(InputQueue, HandsEveryMessageOverWholeAndInOrderToASideThatSleepsBetweenThem)
{
    auto queue = openQueue();
    constexpr std::size_t count = 50000;
    std::size_t accepted = 0;
    std::atomic<bool> finished{false};
    std::atomic<bool> takerGone{false};
    // Single messages that wait to be taken, as echoes do, each after a gap
    // of its own that lands anywhere in the taking side's way to sleep; then
    // bursts that fill the queue. A wake-up lost to a race shows as a wait
    // that ends by its deadline with a message queued.
    std::thread input([&] {
        for (std::size_t n = 0; n < count; ++n) {
            const auto gapEnd = Clock::now() + std::chrono::microseconds(n % 13 * 3);
            while (Clock::now() < gapEnd) {
            }
            accepted += put(*queue, numbered(n)) ? 1 : 0;
            const auto deadline = Clock::now() + longWait;
            while (n % 1000 < 800 && queue->taken.load() != queue->put.load() && !takerGone.load() &&
                   Clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
        finished.store(true, std::memory_order_release);
        qdlink::wakeUp(queue->wakeUp);
    });
    std::size_t taken = 0;
    std::size_t dropped = 0;
    std::size_t last = 0;
    std::size_t sleepsEndedByDeadline = 0;
    std::size_t emptyAfterWait = 0;
    bool messageSaidToWait = false;
    bool inOrder = true;
    bool whole = true;
    Message message;
    for (;;) {
        const bool inputDone = finished.load(std::memory_order_acquire);
        take(*queue, message);
        dropped += qdlink::takeDroppedCount(*queue);
        if (message.empty()) {
            emptyAfterWait += messageSaidToWait ? 1 : 0;
            if (inputDone) {
                break; // nothing was left, and nothing more comes
            }
            // Woken for nothing (a call whose message was taken before the
            // sleep), the wait is asked again until its deadline.
            const auto deadline = Clock::now() + longWait;
            while (!(messageSaidToWait = qdlink::waitForMessage(*queue, deadline)) &&
                   !finished.load(std::memory_order_acquire) && Clock::now() < deadline) {
            }
            if (Clock::now() >= deadline) {
                ++sleepsEndedByDeadline;
                break;
            }
            continue;
        }
        messageSaidToWait = false;
        const std::size_t n = numberOf(message);
        whole = whole && message == numbered(n);
        inOrder = inOrder && (taken == 0 || n > last);
        last = n;
        ++taken;
    }
    takerGone.store(true);
    input.join();
    EXPECT_EQ(sleepsEndedByDeadline, 0u) << "a wait slept on with a message queued";
    EXPECT_EQ(emptyAfterWait, 0u) << "a wait said a message was there when none was";
    EXPECT_TRUE(whole);
    EXPECT_TRUE(inOrder) << "a message was taken twice or out of order";
    EXPECT_EQ(taken, accepted);
    EXPECT_EQ(taken + dropped, count);
}

TEST(InputQueue, AWaitEndsAtItsDeadlineWhenNothingComes)
{
    auto queue = openQueue();
    EXPECT_FALSE(qdlink::waitForMessage(*queue, Clock::now() + std::chrono::milliseconds(20)));
    EXPECT_FALSE(qdlink::waitForMessage(*queue, Clock::now() - std::chrono::seconds(1))) << "a deadline passed";
    put(*queue, numbered(1));
    EXPECT_TRUE(qdlink::waitForMessage(*queue, Clock::now() - std::chrono::seconds(1)))
        << "a queued message is seen without a sleep";
}

TEST(WakeUp, EndsASleepFromAnotherThread)
{
    qdlink::WakeUp wakeUp;
    ASSERT_FALSE(qdlink::openWakeUp(wakeUp));
    bool woken = false;
    std::thread sleeper([&] { woken = qdlink::sleepUntilWokenUp(wakeUp, Clock::now() + longWait); });
    // Early or late, the call must end the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    qdlink::wakeUp(wakeUp);
    sleeper.join();
    EXPECT_TRUE(woken) << "the sleep ran to its deadline";
}

TEST(WakeUp, KeepsACallMadeBeforeTheSleepAndOnlyOneForManyCalls)
{
    qdlink::WakeUp wakeUp;
    ASSERT_FALSE(qdlink::openWakeUp(wakeUp));
    // More calls than a pipe holds.
    for (int i = 0; i < 100000; ++i) {
        qdlink::wakeUp(wakeUp);
    }
    EXPECT_TRUE(qdlink::sleepUntilWokenUp(wakeUp, Clock::now() + longWait));
    EXPECT_FALSE(qdlink::sleepUntilWokenUp(wakeUp, Clock::now() + std::chrono::milliseconds(20)))
        << "the calls before the sleep were all answered by it";
}

#ifndef _WIN32

namespace {

qdlink::WakeUp* signalWakeUp = nullptr;

void onSignal(int)
{
    qdlink::wakeUp(*signalWakeUp);
}

} // namespace

TEST(WakeUp, EndsASleepFromASignalHandler)
{
    // As the cancel's handler does on Ctrl-C, here on another thread than
    // the sleeping one.
    qdlink::WakeUp wakeUp;
    ASSERT_FALSE(qdlink::openWakeUp(wakeUp));
    signalWakeUp = &wakeUp;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    bool woken = false;
    std::thread sleeper([&] { woken = qdlink::sleepUntilWokenUp(wakeUp, Clock::now() + longWait); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::raise(SIGUSR1);
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(woken) << "the sleep ran to its deadline";
}

#endif
