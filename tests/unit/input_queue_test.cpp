// The input queue between the MIDI library's input thread and the program's
// thread: order, the limit of 100 waiting, and the hand-over between two
// threads (run under ThreadSanitizer in CI).
#include "link/input_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using qdlink::InputQueue;
using qdlink::inputQueueLimit;
using Message = std::vector<unsigned char>;

namespace {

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

} // namespace

TEST(InputQueue, GivesOneMessagePerTakeOldestFirstAndNothingWhenEmpty)
{
    auto queue = std::make_unique<InputQueue>();
    Message taken{0x01, 0x02};
    qdlink::takeMessage(*queue, taken);
    EXPECT_TRUE(taken.empty()) << "an empty queue leaves the message empty";
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_TRUE(qdlink::putMessage(*queue, numbered(n)));
    }
    for (std::size_t n = 0; n < 3; ++n) {
        qdlink::takeMessage(*queue, taken);
        EXPECT_EQ(taken, numbered(n));
    }
    qdlink::takeMessage(*queue, taken);
    EXPECT_TRUE(taken.empty());
}

TEST(InputQueue, DropsAndCountsWhatArrivesWhileAHundredWait)
{
    auto queue = std::make_unique<InputQueue>();
    // Around the ring more than once, so that the limit holds wherever the
    // counts stand.
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t n = 0; n < inputQueueLimit; ++n) {
            ASSERT_TRUE(qdlink::putMessage(*queue, numbered(n))) << n;
        }
        EXPECT_FALSE(qdlink::putMessage(*queue, numbered(1000)));
        EXPECT_FALSE(qdlink::putMessage(*queue, numbered(1001)));
        EXPECT_EQ(qdlink::takeDroppedCount(*queue), 2u);
        EXPECT_EQ(qdlink::takeDroppedCount(*queue), 0u) << "each drop is reported once";
        Message taken;
        qdlink::takeMessage(*queue, taken);
        EXPECT_EQ(taken, numbered(0)) << "the oldest stays, the newer ones went";
        EXPECT_TRUE(qdlink::putMessage(*queue, numbered(inputQueueLimit))) << "one free slot again";
        for (std::size_t n = 1; n <= inputQueueLimit; ++n) {
            qdlink::takeMessage(*queue, taken);
            ASSERT_EQ(taken, numbered(n));
        }
        qdlink::takeMessage(*queue, taken);
        EXPECT_TRUE(taken.empty());
    }
}

TEST(InputQueue, HandsEveryMessageOverWholeAndInOrderBetweenTwoThreads)
{
    auto queue = std::make_unique<InputQueue>();
    constexpr std::size_t count = 200000;
    std::size_t accepted = 0;
    std::thread input([&] {
        for (std::size_t n = 0; n < count; ++n) {
            accepted += qdlink::putMessage(*queue, numbered(n)) ? 1 : 0;
        }
    });
    // Takes until every message is either taken or dropped.
    std::size_t taken = 0;
    std::size_t dropped = 0;
    std::size_t last = 0;
    bool inOrder = true;
    bool whole = true;
    Message message;
    while (taken + dropped < count) {
        qdlink::takeMessage(*queue, message);
        dropped += qdlink::takeDroppedCount(*queue);
        if (message.empty()) {
            continue;
        }
        const std::size_t n = message[1] | (std::size_t{message[2]} << 7) | (std::size_t{message[3]} << 14);
        whole = whole && message == numbered(n);
        inOrder = inOrder && (taken == 0 || n > last);
        last = n;
        ++taken;
    }
    input.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(taken, accepted);
    EXPECT_EQ(taken + dropped, count);
}
