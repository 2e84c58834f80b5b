// A MIDI system that stalls during a job is a lost link, not the end of a
// bank. A synchronous JACK server waits in every cycle for every client of
// its graph: for one that died without closing, until its timeout (5 s with
// jackd's defaults, and again while the dead client is taken out), and for a
// program that was stopped, until the program runs again or that timeout
// passes, after which it runs a cycle without the program and what the
// handheld sent in it is lost. Nothing moves meanwhile, so the receive's
// three seconds of silence pass: it must fail with the bytes in FILE.part,
// never end as "done" with a truncated bank. A send, whose every packet waits
// for its own echo, cannot take a lost message for success: the stall is
// told once and the send goes on.
#include "tests/e2e/transfer_fixture.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>

using namespace sim;

namespace {

enum class Cause { BystanderKilled, HandheldKilled, ProgramStopped };

struct StallCase {
    const char* name;
    Cause cause;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr std::chrono::milliseconds stallRunLimit{40000};
// The bank's bytes before the stall: enough for a progress line.
constexpr std::size_t bytesBeforeStall = 1100;
// Longer than the server's timeout, so that it runs a cycle without the
// stopped program (as it did in the runs here but one). A stop that ends
// before the timeout loses nothing: the graph waits, and the bank goes on
// when the program runs again
// (ReceiveEdge.AProgramStoppedLongerThanTheSilenceKeepsEveryByteThatCameMeanwhile).
constexpr auto stopTime = std::chrono::seconds(6);

const std::string stallLine = "the MIDI system (JACK) stalled: its graph ran no cycle for more than 500 ms, "
                              "so messages from the handheld may be lost";
const std::string skippedLine = "the MIDI system (JACK) stalled and went on without qdlink for a while: "
                                "messages from the handheld may be lost";

bool listed(const std::string& port)
{
    const std::vector<std::string> names = jackPortNames();
    return std::find(names.begin(), names.end(), port) != names.end();
}

} // namespace

// The simulated handheld in a process of its own, so that the test can stop
// or kill its JACK client.
class JackStallTest : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (backEnd.handheld != HandheldBackEnd::Jack) {
            GTEST_SKIP() << "the stalled graph is JACK's";
        }
    }

    void TearDown() override
    {
        for (const pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        TransferTest::TearDown();
    }

    // The simulated handheld as a process of its own, which the test can
    // kill without closing its client, with the given options; ready once
    // its `port` is listed. What it prints goes to `outputPath`, or nowhere.
    pid_t startSimulator(const std::vector<std::string>& options, const std::string& port,
                         const std::string& outputPath = "/dev/null")
    {
        std::vector<std::string> command{QUINDREL_SIM_BINARY};
        command.insert(command.end(), options.begin(), options.end());
        const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = startChild(command, nowhere, output, nowhere);
        close(output);
        close(nowhere);
        if (pid > 0) {
            children.push_back(pid);
        }
        EXPECT_TRUE(waitUntil([&] { return listed(port); }, shortRun)) << "no port " << port;
        return pid;
    }

    std::vector<pid_t> children;
};

class JackStall : public JackStallTest, public testing::WithParamInterface<StallCase> {};

TEST_P(JackStall, EndsAReceiveAsALostLinkWithTheBytesInThePartFile)
{
    const StallCase& c = GetParam();
    const Bytes bank = seededBytes(5000, 0x24);
    const pid_t device = startSimulator({"--bank", writeFile("sent.qd2", bank)}, "quindrel:out");
    const pid_t bystander =
        c.cause == Cause::BystanderKilled ? startSimulator({"--name", "bystander"}, "bystander:out") : -1;
    ASSERT_FALSE(HasFailure());
    const Bytes previous{'o', 'l', 'd'};
    const std::string target = writeFile("bank.qd2", previous);
    ProgramRun run = startProgram({"-receive", target});
    closeInput(run);
    ASSERT_TRUE(waitUntil([&] { return fileSize(target + ".part") >= bytesBeforeStall; }, shortRun))
        << run.outputText << run.errorText;
    std::uintmax_t keptBefore = fileSize(target + ".part");
    switch (c.cause) {
    case Cause::BystanderKilled:
        kill(bystander, SIGKILL);
        break;
    case Cause::HandheldKilled:
        kill(device, SIGKILL);
        break;
    case Cause::ProgramStopped:
        signalProgram(run, SIGSTOP);
        keptBefore = fileSize(target + ".part");
        std::this_thread::sleep_for(stopTime);
        signalProgram(run, SIGCONT);
        break;
    }
    const ProgramResult result = finishProgram(run, stallRunLimit);
    ASSERT_TRUE(result.finished) << "still receiving after the stall";
    if (result.exitStatus == 0) {
        // The server waited for the stopped program the whole time (seen
        // under ThreadSanitizer, whose program is slower in every cycle): it
        // ran no cycle without it, nothing was lost, and the bank is whole.
        // A killed client too may leave no stall that loses anything (one
        // run on two cores at ctest -j4 ended "done", exit 0, its cause not
        // found). Whatever the cause, "done" is true only with every byte
        // of the bank and no warning.
        EXPECT_EQ(readFile(target), bank);
        EXPECT_EQ(result.errors, "");
        return;
    }
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_EQ(result.output.find("done"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(target), previous) << "the target is never touched";
    const Bytes kept = readFile(target + ".part");
    ASSERT_GE(kept.size(), keptBefore);
    // A cycle that ran without the stopped program may have carried no
    // message of the handheld's: the program cannot know, so it still ends
    // the job, and FILE.part may then hold the whole bank.
    if (c.cause == Cause::ProgramStopped) {
        ASSERT_LE(kept.size(), bank.size());
    } else {
        ASSERT_LT(kept.size(), bank.size());
    }
    // What came before the stall is the bank's beginning; after a cycle that
    // ran without the program, the bytes that follow lack what it lost.
    const std::size_t sound = c.cause == Cause::ProgramStopped ? keptBefore : kept.size();
    EXPECT_EQ(Bytes(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(sound)),
              Bytes(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(sound)));
    const std::string keptLine = "; the " + std::to_string(kept.size()) + " bytes received are kept in " + target +
                                  ".part\n";
    // The server may take the killed handheld's port away before the graph
    // has stood still for the stall limit (seen once under ThreadSanitizer
    // on two cores, the whole test in 3 s): the program then says so.
    const std::string portGone = "the MIDI input port quindrel:out is gone";
    if (c.cause == Cause::HandheldKilled && result.errors == portGone + keptLine) {
        return;
    }
    const std::string why = c.cause == Cause::ProgramStopped ? skippedLine : stallLine;
    EXPECT_EQ(result.errors, why + keptLine);
}

INSTANTIATE_TEST_SUITE_P(Causes, JackStall,
                         testing::Values(
                             // Another program's JACK client dies without closing.
                             StallCase{"anUnrelatedClientKilled", Cause::BystanderKilled},
                             // The handheld's own client dies: its ports stay listed
                             // while the server waits for it.
                             StallCase{"theHandheldsClientKilled", Cause::HandheldKilled},
                             // Ctrl-Z for longer than the server's timeout.
                             StallCase{"theProgramStopped", Cause::ProgramStopped}),
                         [](const testing::TestParamInfo<StallCase>& test) { return test.param.name; });

namespace {

enum class Send { Bank, GbaImage };

struct StalledSendCase {
    const char* name;
    Send send;
    // The file sent, and the handheld's options for it.
    std::size_t fileSize;
    unsigned char firstByte;
    // The progress line after which the handheld's client stops.
    const char* stopAfter;
    // What the program writes last, and what the handheld found.
    const char* lastLine;
};

void PrintTo(const StalledSendCase& c, std::ostream* os)
{
    *os << c.name;
}

// Shorter than the server's timeout: the graph waits for the stopped client
// the whole time, and every message that was on its way arrives after it.
constexpr auto clientStopTime = std::chrono::seconds(2);
// A GBA upload is about 16,500 JACK round trips.
constexpr std::chrono::milliseconds sendRunLimit{180000};

const std::string sendStallLine = "warning: the MIDI system (JACK) stalled: its graph ran no cycle for more than "
                                  "500 ms; the job goes on, since every message waits for the handheld's answer\n";

} // namespace

class JackStallDuringSend : public JackStallTest, public testing::WithParamInterface<StalledSendCase> {};

TEST_P(JackStallDuringSend, TellsTheStallOnceAndCompletesTheSend)
{
    const StalledSendCase& c = GetParam();
    const Bytes file = seededBytes(c.fileSize, c.firstByte);
    const std::string filePath = writeFile("sent.bin", file);
    const std::string deviceOutput = path("device.out");
    std::vector<std::string> options;
    if (c.send == Send::GbaImage) {
        options = {"--expect-gba", filePath};
    }
    const pid_t device = startSimulator(options, "quindrel:out", deviceOutput);
    ASSERT_FALSE(HasFailure());
    ProgramRun run = startProgram({"-send", filePath});
    // The bank's send waits for Enter; the upload does not.
    typeInput(run, "\n");
    ASSERT_TRUE(waitForOutput(run, c.stopAfter, sendRunLimit)) << run.outputText << run.errorText;
    kill(device, SIGSTOP);
    std::this_thread::sleep_for(clientStopTime);
    kill(device, SIGCONT);
    const ProgramResult result = finishProgram(run, sendRunLimit);
    ASSERT_TRUE(result.finished) << "still sending after the stall";
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_NE(result.output.find(c.lastLine), std::string::npos) << result.output;
    EXPECT_EQ(result.errors, sendStallLine);
    kill(device, SIGTERM);
    waitpid(device, nullptr, 0);
    children.clear();
    std::ifstream printed(deviceOutput);
    const std::string deviceText((std::istreambuf_iterator<char>(printed)), std::istreambuf_iterator<char>());
    if (c.send == Send::GbaImage) {
        EXPECT_NE(deviceText.find("header matches, image matches the file, CRC matches"), std::string::npos)
            << deviceText;
    } else {
        // The boot request, then one packet per byte: none went twice.
        EXPECT_NE(deviceText.find(std::to_string(file.size() + 1) + " messages received"), std::string::npos)
            << deviceText;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, JackStallDuringSend,
    testing::Values(
        // A quindrel 2.x bank: one byte packet per byte.
        StalledSendCase{"aBankSend", Send::Bank, 3000, 0x24, "1k of 2k sent", "\ndone\n"},
        // The Game Boy Advance upload: word packets, then block packets.
        StalledSendCase{"aGbaUpload", Send::GbaImage, 3001, 0x2E, "16k of 256k sent", "Transfer complete."}),
    [](const testing::TestParamInfo<StalledSendCase>& test) { return test.param.name; });
