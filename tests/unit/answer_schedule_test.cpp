// When the simulated handheld's answers leave, on every transport: after the
// cable has carried the message and the line back is free, the bank a
// message at a time with its gap and its pause.
#include "sim/answer_schedule.h"

#include "protocol/control_message.h"
#include "protocol/data_packet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;

namespace {

const Bytes bankRequest = qdlink::controlMessage(qdlink::controlSubIdReceive, 'b', 0x00);

struct Sent {
    double start;
    double done;
    Bytes bytes;
};

// Takes every message off the schedule as a transport that writes each one
// the moment its last byte has arrived.
std::vector<Sent> sendAll(AnswerSchedule& schedule)
{
    std::vector<Sent> sent;
    NextMessage next;
    while (nextMessage(schedule, 0, next)) {
        sent.push_back({next.start, next.done, next.bytes});
        messageSent(schedule, next.done);
    }
    return sent;
}

// How long the cable takes to carry the message.
double cableTime(const Bytes& message)
{
    return cableMicrosecondsPerByte * static_cast<double>(message.size());
}

} // namespace

TEST(AnswerSchedule, AtWireSpeedTheEchoLeavesOnceThePacketHasArrivedAndArrivesAfterItsOwnBytes)
{
    AnswerSchedule schedule = makeAnswerSchedule(DeviceOptions{}, /*wireSpeed=*/true, 1000);
    const Bytes packet = qdlink::dataPacket(1, {0xA5});
    takeReceived(schedule, packet, 100);
    const std::vector<Sent> sent = sendAll(schedule);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, packet); // a byte packet's echo is the packet
    EXPECT_DOUBLE_EQ(sent[0].start, 100 + cableTime(packet));
    EXPECT_DOUBLE_EQ(sent[0].done, 100 + 2 * cableTime(packet));
}

TEST(AnswerSchedule, MessagesArrivingTogetherQueueOnTheLineInOrder)
{
    AnswerSchedule schedule = makeAnswerSchedule(DeviceOptions{}, /*wireSpeed=*/true, 1000);
    const Bytes first = qdlink::dataPacket(1, {0x01});
    const Bytes second = qdlink::dataPacket(2, {0x02});
    takeReceived(schedule, first, 0);
    takeReceived(schedule, second, 0);
    const std::vector<Sent> sent = sendAll(schedule);
    ASSERT_EQ(sent.size(), 2u);
    const double oneMessage = cableTime(first);
    // The second packet follows the first on the line in; its echo follows the first echo on the line back.
    EXPECT_DOUBLE_EQ(sent[0].start, oneMessage);
    EXPECT_DOUBLE_EQ(sent[1].start, 2 * oneMessage);
    EXPECT_DOUBLE_EQ(sent[1].done, 3 * oneMessage);
}

TEST(AnswerSchedule, TheBankHasItsGapBeforeEachMessageAndItsPauseAfterTheChosenByte)
{
    DeviceOptions options;
    options.bank = {0x10, 0x20, 0x30};
    options.bankReplyLength = 0; // the bank alone
    options.bankPauseAfterByte = 2;
    options.bankPauseMs = 5;
    AnswerSchedule schedule = makeAnswerSchedule(options, /*wireSpeed=*/false, 1000);
    takeReceived(schedule, bankRequest, 0);
    const std::vector<Sent> sent = sendAll(schedule);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, bankByteMessage(1, 0x10));
    EXPECT_EQ(sent[2].bytes, bankByteMessage(3, 0x30));
    EXPECT_DOUBLE_EQ(sent[0].start, 1000);
    EXPECT_DOUBLE_EQ(sent[1].start, 2000);
    EXPECT_DOUBLE_EQ(sent[2].start, 3000 + 5000);
}

TEST(AnswerSchedule, TheBanksGapCountsFromWhenTheMessageLeftNotFromWhenItWasDue)
{
    DeviceOptions options;
    options.bank = {0x10, 0x20};
    options.bankReplyLength = 0;
    AnswerSchedule schedule = makeAnswerSchedule(options, /*wireSpeed=*/false, 1000);
    takeReceived(schedule, bankRequest, 0);
    NextMessage next;
    ASSERT_TRUE(nextMessage(schedule, 0, next));
    messageSent(schedule, 50000); // a transport that came late
    ASSERT_TRUE(nextMessage(schedule, 50000, next));
    EXPECT_DOUBLE_EQ(next.start, 51000);
}

TEST(AnswerSchedule, AnUnaskedMessageGoesAheadOfTheAnswersToWhatArrivesAfterIt)
{
    AnswerSchedule schedule = makeAnswerSchedule(DeviceOptions{}, /*wireSpeed=*/false, 1000);
    const Bytes unasked{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, 0x04, 0x00, 0x00, 0xF7};
    const Bytes packet = qdlink::dataPacket(1, {0xA5});
    takeUnasked(schedule, unasked);
    takeReceived(schedule, packet, 10);
    const std::vector<Sent> sent = sendAll(schedule);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, unasked);
    EXPECT_EQ(sent[1].bytes, packet);
}
