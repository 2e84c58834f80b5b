// A port that goes away while a job waits on it, as when the USB interface is
// unplugged: the handheld's ports go with its client, here when the
// simulated handheld stops, or with the JACK server; through a USB MIDI
// interface (QDLINK_TEST_CABLE) the test pulls its cable. Every wait ends
// with one line on standard error that names the port, the job fails (exit
// 1), the target of a receive stays as it was and the bytes that came are in
// FILE.part. With the cable plugged in again, a new job works.
#include "tests/e2e/transfer_fixture.h"

#include <jack/jack.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <system_error>

using namespace sim;

namespace {

// Only keeps a wait that never ends from hanging the suite; the program ends
// within about a second of the loss.
constexpr std::chrono::milliseconds lossLimit{15000};

enum class Job { Send, Receive, ModeSwitch };

void PrintTo(Job job, std::ostream* os)
{
    *os << (job == Job::Send ? "send" : job == Job::Receive ? "receive" : "modeSwitch");
}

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
// Any file that is no bank or image goes by the paced send.
const Bytes otherFile = seededBytes(3000, 0x2F);
constexpr std::size_t all = std::numeric_limits<std::size_t>::max();

} // namespace

class LossTest : public TransferTest {
protected:
    // The handheld's bank, a message every `gap` us, pauses for a minute
    // after bytesBeforeLoss bytes, and the loss comes meanwhile; returns the
    // receive's target, which holds `previous`.
    std::string startBankThatPausesAfterTheBytesBeforeTheLoss(unsigned int gap = unhurriedBankGapMicroseconds)
    {
        HandheldConfig config;
        config.device.bank = bank;
        config.device.bankPauseAfterByte = bytesBeforeLoss;
        config.device.bankPauseMs = 60000;
        config.bankGapMicroseconds = gap;
        startDevice(config);
        return writeFile("bank.qd2", previous);
    }

    // Takes the handheld's ports away, and tells how long the program took
    // to end after that when it was a cable pulled (a figure only: the wait
    // ends at the next look at the ports, four a second).
    ProgramResult loseDeviceAndFinish(ProgramRun& run)
    {
        loseDevice();
        const auto lost = std::chrono::steady_clock::now();
        ProgramResult result = finishProgram(run, lossLimit);
        if (cable.pulled) {
            const std::chrono::duration<double> after = run.started + std::chrono::duration<double>(result.seconds) - lost;
            std::printf("the job ended %.2f s after the cable was pulled\n", after.count());
        }
        return result;
    }

    // Through a USB MIDI interface: the handheld told of its device's loss
    // once; the cable plugged in again, its device is back, and a new job
    // works with nothing else restarted. `sameHandheld`: the handheld that
    // saw the loss answers it; else, as after a handheld told to fall
    // silent, a new one on the same device.
    void expectANewJobOnceThePulledCableIsBack(bool sameHandheld)
    {
        if (!cable.pulled) {
            return;
        }
        const auto isGone = [](const std::string& line) { return line.find(" is gone ") != std::string::npos; };
        const auto isBack = [](const std::string& line) { return line.find(" is back") != std::string::npos; };
        plugCableIn();
        if (sameHandheld) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    const std::vector<std::string> said = handheldSaid();
                    return std::any_of(said.begin(), said.end(), isBack);
                },
                plugLimit))
                << "the handheld did not find its device again";
        }
        const std::vector<std::string> said = handheldSaid();
        EXPECT_EQ(std::count_if(said.begin(), said.end(), isGone), 1) << "the handheld tells of the loss once";
        if (!sameHandheld) {
            stopDevice();
            startDevice();
        }
        const ProgramResult result = runProgram({"-sync"}, "", shortRun);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output, devicePortLines() + "\nSync mode activated.\n\n");
    }

    const Bytes previous{'o', 'l', 'd'};
};

class PortLoss : public LossTest, public testing::WithParamInterface<LossCase> {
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
    const ProgramResult result = loseDeviceAndFinish(run);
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
    expectANewJobOnceThePulledCableIsBack(/*sameHandheld=*/false);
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
        // The paced send: the echo of packet 600 never comes.
        LossCase{"echoOfAPacedPacket", Job::Send, otherFile, 600, 0,
                 [](const std::string& file) {
                     return "\nLoaded file: " + file + "\nPress enter to send.\n0k of 2k sent\r";
                 }},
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

using PortLossMidway = LossTest;

TEST_F(PortLossMidway, EndsASendWhileThePacketsFlow)
{
    startDevice();
    const std::string file = writeFile("up.qd2", seededBytes(3000, 0x24));
    ProgramRun run = startProgram({"-send", file});
    typeInput(run, "\n");
    ASSERT_TRUE(waitUntil([&] { return received().size() > 500; }, lossLimit)) << transcript(run);
    // The cable pulled: the handheld's ports vanish while packets are out.
    const ProgramResult result = loseDeviceAndFinish(run);
    ASSERT_TRUE(result.finished) << "still waiting after the port went";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "the MIDI input port " + portNames.out + " is gone\n");
    const std::string begun = devicePortLines() + "\nLoaded quindrel 2.x bank: " + file + "\n\n" + bankStreamPrompt;
    EXPECT_EQ(result.output.compare(0, begun.size(), begun), 0) << result.output;
    EXPECT_EQ(result.output.find("done"), std::string::npos) << result.output;
    expectANewJobOnceThePulledCableIsBack(/*sameHandheld=*/true);
}

// The JACK server stops, and with it every port: the program's own port
// objects go on listing the ports, so it is JACK's word on the lost server
// that ends the receive.
TEST_F(PortLossMidway, EndsAReceiveWhenTheJackServerStops)
{
    const std::string target = startBankThatPausesAfterTheBytesBeforeTheLoss();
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
    EXPECT_EQ(readFile(target + ".part"), Bytes(bank.begin(), bank.begin() + bytesBeforeLoss));
}

// Under Wine the pulled cable goes unseen: Wine 8.0 never tells a Windows
// program that a MIDI device went (winealsa.drv reads the ports once, when
// it loads, and does not look at what a send to a port that went returns),
// so no wait of the Windows program can end on the loss. What it does
// instead, through the USB MIDI interface (QDLINK_TEST_CABLE) with the
// Windows program (QDLINK_TEST_PROGRAM), is pinned here; a real Windows
// tells its programs of an unplugged device, Wine does not.
class CablePulledUnderWine : public LossTest {
protected:
    void SetUp() override
    {
        LossTest::SetUp();
        if (!testingWindowsProgram() || cable.udcFile.empty()) {
            GTEST_SKIP() << "only the Windows program under Wine, through a USB MIDI interface";
        }
    }
};

// Wine's programs start in seconds in the emulated guest, and send about a
// tenth as fast as the Linux program there.
constexpr std::chrono::milliseconds wineLimit{120000};
// The Windows program here takes at most about 400 bank messages a second,
// fewer under load; beyond that the kernel empties Wine's queue and the
// receive ends early on the silence. A hundred a second it takes.
constexpr unsigned int wineBankGapMicroseconds = 10000;

TEST_F(CablePulledUnderWine, AReceiveTakesTheSilenceForTheEndOfTheBank)
{
    const std::string target = startBankThatPausesAfterTheBytesBeforeTheLoss(wineBankGapMicroseconds);
    ProgramRun run = startProgram({"-receive", target});
    closeInput(run);
    ASSERT_TRUE(waitUntil([&] { return fileSize(target + ".part") == bytesBeforeLoss; }, wineLimit)) << transcript(run);
    loseDevice();
    const ProgramResult result = finishProgram(run, wineLimit);
    ASSERT_TRUE(result.finished);
    // As if the bank had ended: the target replaced with what came, "done".
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, devicePortLines() + "Ready to receive data.\n\n1k saved \r1k saved... done.\n\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(readFile(target), Bytes(bank.begin(), bank.begin() + bytesBeforeLoss));
    expectANewJobOnceThePulledCableIsBack(/*sameHandheld=*/false);
}

TEST_F(CablePulledUnderWine, ASendWaitsBehindTheStallLineUntilCancelled)
{
    HandheldConfig config;
    config.device.answeredMessages = 600;
    startDevice(config);
    const std::string file = writeFile("up.qd2", bank);
    ProgramRun run = startProgram({"-send", file});
    typeInput(run, "\n");
    ASSERT_TRUE(waitUntil([&] { return received().size() == 601; }, wineLimit)) << transcript(run);
    loseDevice();
    // The echo of packet 600 never comes, and nothing says why.
    ASSERT_TRUE(waitForErrors(run, "no answer from the handheld for 5 s (echo of packet 88, 0k of 2k sent)", wineLimit))
        << transcript(run);
    signalProgram(run, SIGINT);
    const ProgramResult result = finishProgram(run, wineLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 130);
    EXPECT_EQ(result.errors, "no answer from the handheld for 5 s (echo of packet 88, 0k of 2k sent): check the cable and "
                             "the handheld's screen; Ctrl-C cancels\ncancelled\n");
    EXPECT_EQ(result.output.find("done"), std::string::npos) << result.output;
    expectANewJobOnceThePulledCableIsBack(/*sameHandheld=*/false);
}

// On JACK a port can be renamed while it is open; its connection stays, and
// so does the link: the job goes on, exact, and says nothing of it.
class RenamedPort : public TransferTest, public testing::WithParamInterface<Job> {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (backEnd.handheld != HandheldBackEnd::Jack) {
            GTEST_SKIP() << "only JACK renames a port";
        }
    }

    // Renames the handheld's port through a client of the test's own.
    static bool rename(const std::string& port, const char* newShortName)
    {
        jack_client_t* client = jack_client_open("renamer", JackNoStartServer, nullptr);
        if (client == nullptr) {
            return false;
        }
        jack_port_t* handle = jack_port_by_name(client, port.c_str());
        const bool renamed = handle != nullptr && jack_port_rename(client, handle, newShortName) == 0;
        jack_client_close(client);
        return renamed;
    }
};

TEST_P(RenamedPort, WhileTheJobRunsIsNoLoss)
{
    const Bytes bankBytes = seededBytes(3000, 0x24);
    HandheldConfig config;
    config.device.bank = bankBytes;
    config.bankGapMicroseconds = unhurriedBankGapMicroseconds;
    startDevice(config);
    const std::string target = path("bank.qd2");
    const std::string sent = writeFile("up.qd2", bankBytes);
    ProgramRun run = GetParam() == Job::Receive ? startProgram({"-receive", target}) : startProgram({"-send", sent});
    typeInput(run, "\n");
    if (GetParam() == Job::Receive) {
        ASSERT_TRUE(waitUntil([&] { return fileSize(target + ".part") >= bytesBeforeLoss; }, lossLimit))
            << transcript(run);
        ASSERT_TRUE(rename(portNames.out, "renamed"));
    } else {
        ASSERT_TRUE(waitUntil([&] { return received().size() > bytesBeforeLoss; }, lossLimit)) << transcript(run);
        ASSERT_TRUE(rename(portNames.in, "renamed"));
    }
    const ProgramResult result = finishProgram(run, lossLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    if (GetParam() == Job::Receive) {
        EXPECT_EQ(readFile(target), bankBytes);
    } else {
        EXPECT_EQ(received(), bootThenBytePackets(bankBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, RenamedPort, testing::Values(Job::Receive, Job::Send),
                         [](const testing::TestParamInfo<Job>& test) {
                             return test.param == Job::Receive ? "theHandheldsOutputDuringAReceive"
                                                               : "theHandheldsInputDuringABankSend";
                         });
