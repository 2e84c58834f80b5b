// A port that goes away while a job waits on it, as when the USB interface is
// unplugged: the handheld's ports go with its client, here when the
// simulated handheld stops, or with the JACK server. Every wait ends with one
// line on standard error that names the port, the job fails (exit 1), the
// target of a receive stays as it was and the bytes that came are in
// FILE.part.
#include "tests/e2e/transfer_fixture.h"

#include <limits>
#include <system_error>

using namespace sim;

namespace {

// Only keeps a wait that never ends from hanging the suite; the program ends
// within about a second of the loss.
constexpr std::chrono::milliseconds lossLimit{15000};

enum class Job { Send, Receive, ModeSwitch };

struct LossCase {
    const char* name;
    Job job;
    Bytes file;                // sent, or the bank that the handheld sends
    std::size_t answered;      // messages the handheld answers before it falls silent
    std::size_t bankBytes;     // the bank stops after so many bytes; the loss comes then
    // After the port lines, before the final newline, for the file sent.
    std::string (*output)(const std::string& file);
};

void PrintTo(const LossCase& c, std::ostream* os)
{
    *os << c.name;
}

// What the program wrote before the test gave up on the moment of the loss.
std::string transcript(ProgramRun& run)
{
    const ProgramResult result = finishProgram(run, shortRun);
    return "the program wrote:\n" + result.output + "\nand on standard error:\n" + result.errors;
}

const Bytes bank = seededBytes(3000, 0x24);
// The bank's bytes up to the loss, enough for one progress line.
constexpr std::size_t bytesBeforeLoss = 1100;
// Three times the handheld's usual gap between bank messages: the program
// may then fall behind by 0.3 s before its input queue is full, so that a
// loaded machine does not lose bytes before the loss that the test makes.
constexpr unsigned int unhurriedBankGapMicroseconds = 3000;
const Bytes gbaImage = seededBytes(3000, 0x2E);
constexpr std::size_t all = std::numeric_limits<std::size_t>::max();

} // namespace

class PortLoss : public TransferTest, public testing::WithParamInterface<LossCase> {
protected:
    std::vector<std::string> arguments(const LossCase& c)
    {
        switch (c.job) {
        case Job::Send:
            sentFile = writeFile("sent.bin", c.file);
            return {"-send", sentFile};
        case Job::Receive:
            return {"-receive", target};
        case Job::ModeSwitch:
            break;
        }
        return {"-getmidi"};
    }

    const Bytes previous{'o', 'l', 'd'};
    std::string target;
    std::string sentFile;
};

TEST_P(PortLoss, EndsTheWaitAsAFailedJob)
{
    const LossCase& c = GetParam();
    HandheldConfig config;
    config.device.answeredMessages = c.answered;
    if (c.job == Job::Receive) {
        config.device.bank = c.file;
        config.device.bankPauseAfterByte = c.bankBytes;
        config.device.bankPauseMs = 60000;
        config.bankGapMicroseconds = unhurriedBankGapMicroseconds;
    }
    startDevice(config);
    target = writeFile("bank.qd2", previous);
    ProgramRun run = startProgram(arguments(c));
    typeInput(run, "\n");
    // The handheld stops in the middle of the job: the program waits for an
    // answer that will not come, or for the rest of the bank.
    if (c.job == Job::Receive && c.bankBytes != 0) {
        ASSERT_TRUE(waitUntil([&] { return fileSize(target + ".part") == c.bankBytes; }, lossLimit)) << transcript(run);
    } else {
        ASSERT_TRUE(waitUntil([&] { return received().size() == c.answered + 1; }, lossLimit)) << transcript(run);
    }
    stopDevice();
    const ProgramResult result = finishProgram(run, lossLimit);
    ASSERT_TRUE(result.finished) << "still waiting after the port went";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + c.output(sentFile) + "\n");
    const std::string gone = "the MIDI input port " + portNames.out + " is gone";
    EXPECT_EQ(readFile(target), previous) << "the target of a receive is never touched";
    if (c.bankBytes != 0) {
        EXPECT_EQ(result.errors, gone + "; the " + std::to_string(c.bankBytes) + " bytes received are kept in " +
                                     target + ".part\n");
        EXPECT_EQ(readFile(target + ".part"), Bytes(c.file.begin(), c.file.begin() + c.bankBytes));
    } else {
        EXPECT_EQ(result.errors, gone + "\n");
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, PortLoss,
    testing::Values(
        // The boot request and 599 packets are answered; the echo of packet
        // 600 never comes.
        LossCase{"echoOfABytePacket", Job::Send, bank, 600, 0,
                 [](const std::string& file) {
                     return "\nLoaded quindrel 2.x bank: " + file + "\n\n" + bankStreamPrompt + "0k of 2k sent\r";
                 }},
        // The device echoes the words as they are, so it never seems
        // connected: the fifth try of the connect loop goes unanswered.
        LossCase{"answerOfTheGameBoyAdvance", Job::Send, gbaImage, 5, 0,
                 [](const std::string& file) {
                     return "\nLoaded GBA ROM: " + file + "\n\n" +
                            "Start GBA and press START + SELECT, so that the Nintendo logo disappears.\n\n\r";
                 }},
        LossCase{"replyToAModeSwitch", Job::ModeSwitch, {}, 0, 0, [](const std::string&) { return std::string(); }},
        LossCase{"replyToTheBankRequest", Job::Receive, bank, 0, 0, [](const std::string&) { return std::string(); }},
        LossCase{"restOfTheBank", Job::Receive, bank, all, bytesBeforeLoss,
                 [](const std::string&) { return std::string("Ready to receive data.\n\n1k saved \r"); }}),
    [](const testing::TestParamInfo<LossCase>& test) { return test.param.name; });

using PortLossMidway = TransferTest;

TEST_F(PortLossMidway, EndsASendWhileThePacketsFlow)
{
    startDevice();
    const std::string file = writeFile("up.qd2", seededBytes(3000, 0x24));
    ProgramRun run = startProgram({"-send", file});
    typeInput(run, "\n");
    ASSERT_TRUE(waitUntil([&] { return received().size() > 500; }, lossLimit)) << transcript(run);
    // The cable pulled: the handheld's ports vanish while packets are out.
    stopDevice();
    const ProgramResult result = finishProgram(run, lossLimit);
    ASSERT_TRUE(result.finished) << "still waiting after the port went";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "the MIDI input port " + portNames.out + " is gone\n");
    const std::string begun = devicePortLines() + "\nLoaded quindrel 2.x bank: " + file + "\n\n" + bankStreamPrompt;
    EXPECT_EQ(result.output.compare(0, begun.size(), begun), 0) << result.output;
    EXPECT_EQ(result.output.find("done"), std::string::npos) << result.output;
}

// The JACK server stops, and with it every port: the program's own port
// objects go on listing the ports, so it is JACK's word on the lost server
// that ends the receive.
TEST_F(PortLossMidway, EndsAReceiveWhenTheJackServerStops)
{
    HandheldConfig config;
    config.device.bank = seededBytes(3000, 0x24);
    config.device.bankPauseAfterByte = bytesBeforeLoss;
    config.device.bankPauseMs = 60000;
    config.bankGapMicroseconds = unhurriedBankGapMicroseconds;
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const std::string target = writeFile("bank.qd2", previous);
    ProgramRun run = startProgram({"-receive", target});
    ASSERT_TRUE(waitUntil([&] { return fileSize(target + ".part") == bytesBeforeLoss; }, lossLimit)) << transcript(run);
    stopJackServer(server);
    const ProgramResult result = finishProgram(run, lossLimit);
    ASSERT_TRUE(result.finished) << "still waiting after the server stopped";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + "Ready to receive data.\n\n1k saved \r\n");
    EXPECT_EQ(result.errors, "the MIDI input port " + portNames.out +
                                 " is gone: the MIDI server (JACK) has stopped; the " + std::to_string(bytesBeforeLoss) +
                                 " bytes received are kept in " + target + ".part\n");
    EXPECT_EQ(readFile(target), previous);
    EXPECT_EQ(readFile(target + ".part"), Bytes(config.device.bank.begin(), config.device.bank.begin() + bytesBeforeLoss));
}
