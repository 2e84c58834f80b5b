#include "sim/device.h"

#include "protocol/control_message.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace sim;

namespace {

const Bytes syncSwitch = qdlink::controlMessage(qdlink::controlSubIdSwitch, 's', 0x1A);
const Bytes bankRequest = qdlink::controlMessage(qdlink::controlSubIdReceive, 'b', 0x00);

struct ReplyCase {
    std::size_t length;
    std::vector<Bytes> replies;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << "reply length " << c.length;
}

} // namespace

class SwitchReplyLength : public testing::TestWithParam<ReplyCase> {};

TEST_P(SwitchReplyLength, CutsTheReplyAndKeepsItsEndByte)
{
    DeviceOptions options;
    options.switchReplyLength = GetParam().length;
    DeviceState state;
    const DeviceAnswer answer = answerMessage(options, state, syncSwitch);
    EXPECT_EQ(answer.replies, GetParam().replies);
    EXPECT_FALSE(answer.startBank);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SwitchReplyLength,
    testing::Values(ReplyCase{11, {{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, 0x04, 0x00, 0x00, 0xF7}}},
                    ReplyCase{9, {{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, 0x04, 0xF7}}},
                    ReplyCase{7, {{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0xF7}}},
                    ReplyCase{1, {{0xF7}}},
                    ReplyCase{0, {}})); // no reply at all

TEST(BankRequest, WithAReplyLengthOfZeroStartsTheBankWithoutAReply)
{
    DeviceOptions options;
    options.bankReplyLength = 0;
    DeviceState state;
    const DeviceAnswer answer = answerMessage(options, state, bankRequest);
    EXPECT_TRUE(answer.replies.empty());
    EXPECT_TRUE(answer.startBank);
}

TEST(Faults, AnswerOnlyTheFirstMessagesAndDelayTheOneChosen)
{
    // Messages 1 to 4 are switches; the third answer is late, the fourth never comes.
    DeviceOptions options;
    options.answeredMessages = 3;
    options.pauseMessage = 3;
    options.pauseMs = 700;
    DeviceState state;
    const unsigned int delays[] = {0, 0, 700};
    for (unsigned int delay : delays) {
        const DeviceAnswer answer = answerMessage(options, state, syncSwitch);
        EXPECT_EQ(answer.replies.size(), 1U);
        EXPECT_EQ(answer.delayMs, delay);
    }
    const DeviceAnswer unanswered = answerMessage(options, state, syncSwitch);
    EXPECT_TRUE(unanswered.replies.empty());
    EXPECT_EQ(unanswered.delayMs, 0U);
}

TEST(Faults, AMessageWithAStatusByteInsideIsCutAsOnACableAndGetsNoAnswer)
{
    DeviceOptions options;
    DeviceState state;
    const Bytes midiSwitch = qdlink::controlMessage(qdlink::controlSubIdSwitch, 'm', 0x7F);
    EXPECT_EQ(messageKind(midiSwitch), MessageKind::Control);
    EXPECT_EQ(answerMessage(options, state, midiSwitch).replies.size(), 1U);
    for (const std::uint8_t delay : {std::uint8_t{0x80}, std::uint8_t{0xC8}, std::uint8_t{0xFF}}) {
        const Bytes broken = qdlink::controlMessage(qdlink::controlSubIdSwitch, 'm', delay);
        EXPECT_EQ(messageKind(broken), MessageKind::Cut) << int{delay};
        EXPECT_TRUE(answerMessage(options, state, broken).replies.empty()) << int{delay};
    }
}
