// A MIDI system that stalls during a job is a lost link, not the end of a
// bank. A synchronous JACK server waits in every cycle for every client of
// its graph: for one that died without closing, until its timeout (5 s with
// jackd's defaults, and again while the dead client is taken out), and for a
// program that was stopped, until the program runs again or that timeout
// passes, after which it runs a cycle without the program and what the
// handheld sent in it is lost. Nothing moves meanwhile, so the receive's
// three seconds of silence pass: it must fail with the bytes in FILE.part,
// never end as "done" with a truncated bank.
#include "tests/e2e/transfer_fixture.h"
#include "tests/support/child_process.h"

#include <csignal>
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

class JackStall : public TransferTest, public testing::WithParamInterface<StallCase> {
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
    // its `port` is listed.
    pid_t startSimulator(const std::vector<std::string>& options, const std::string& port)
    {
        std::vector<std::string> command{QUINDREL_SIM_BINARY};
        command.insert(command.end(), options.begin(), options.end());
        const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = startChild(command, nowhere, nowhere, nowhere);
        close(nowhere);
        if (pid > 0) {
            children.push_back(pid);
        }
        EXPECT_TRUE(waitUntil([&] { return listed(port); }, shortRun)) << "no port " << port;
        return pid;
    }

    std::vector<pid_t> children;
};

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
    if (c.cause == Cause::ProgramStopped && result.exitStatus == 0) {
        // The server waited for the stopped program the whole time (seen
        // under ThreadSanitizer, whose program is slower in every cycle): it
        // ran no cycle without it, nothing was lost, and the bank is whole.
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
    const std::string why = c.cause == Cause::ProgramStopped ? skippedLine : stallLine;
    EXPECT_EQ(result.errors, why + "; the " + std::to_string(kept.size()) + " bytes received are kept in " + target +
                                 ".part\n");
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
