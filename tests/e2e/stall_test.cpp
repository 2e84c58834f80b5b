// A silent handheld is named: after five seconds without an answer the
// program says on standard error what it waits for and what to check, once
// per wait, and goes on when the answer comes.
#include "tests/e2e/transfer_fixture.h"

#include <csignal>

using namespace sim;

namespace {

constexpr std::chrono::milliseconds stallLimit{15000};

std::string stallLine(const std::string& what)
{
    return "no answer from the handheld for 5 s (" + what +
           "): check the cable and the handheld's screen; Ctrl-C cancels\n";
}

} // namespace

using Stall = TransferTest;

TEST_F(Stall, IsNamedOncePerWaitAndTheTransferGoesOnWhenTheAnswerComes)
{
    // Message 1 is the boot request, message k + 1 the packet k: the echo of
    // packet 3 comes six seconds late, and packet 8 is never answered.
    HandheldConfig config;
    config.device.pauseMessage = 4;
    config.device.pauseMs = 6000;
    config.device.answeredMessages = 8;
    startDevice(config);
    ProgramRun run = startProgram({"-send", writeFile("up.qd2", seededBytes(20, 0x24))});
    typeInput(run, "\n");
    const std::string first = stallLine("echo of packet 3, 0k of 0k sent");
    const std::string second = stallLine("echo of packet 8, 0k of 0k sent");
    ASSERT_TRUE(waitForErrors(run, first, stallLimit)) << run.errorText;
    ASSERT_TRUE(waitForErrors(run, second, stallLimit)) << run.errorText;
    EXPECT_EQ(received().size(), 9U) << "the packets after the late echo went out";
    signalProgram(run, SIGINT);
    const ProgramResult result = finishProgram(run, shortRun);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.errors, first + second + "cancelled\n");
    EXPECT_EQ(result.exitStatus, 130);
}

TEST_F(Stall, IsNamedForTheReplyToAModeSwitch)
{
    HandheldConfig config;
    config.device.answeredMessages = 0;
    startDevice(config);
    ProgramRun run = startProgram({"-getmidi"});
    ASSERT_TRUE(waitForErrors(run, stallLine("reply to the mode switch"), stallLimit)) << run.errorText;
    signalProgram(run, SIGINT);
    const ProgramResult result = finishProgram(run, shortRun);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(result.output, devicePortLines() + "\n") << "no reply, no outcome line";
}
