// "-receive" against the simulated handheld: the bank it sends after the
// request lands byte for byte in the file, which it replaces only when the
// handheld confirmed the request; otherwise it stays in FILE.part.
#include "tests/e2e/transfer_fixture.h"

#include "link/input_queue.h"

#include <csignal>
#include <unistd.h>

using namespace sim;

namespace {

// F0 7E 4E 07, 03, 00, "QUI", 'b', 0, 00, F7.
const Bytes bankRequest{0xF0, 0x7E, 0x4E, 0x07, 0x03, 0x00, 'Q', 'U', 'I', 'b', 0x00, 0x00, 0xF7};

// The job ends three to four seconds after the last byte.
constexpr std::chrono::milliseconds receiveLimit{30000};

struct ReceiveCase {
    const char* name;
    std::size_t bankSize;
    int replyCode;              // byte 7 of the first reply; 6 confirms
    std::size_t replyLength;    // of the first reply; 7 has no byte 7
    std::size_t shortEvery;     // a short message after every so many bytes; 0: none
    std::string output;         // after the port lines, before the final newline
    bool numbered = true;       // the bank's messages carry 1, 2, 3, ... in byte 5; else 0 in all
};

void PrintTo(const ReceiveCase& c, std::ostream* os)
{
    *os << c.name;
}

// True when every byte of `part` is in `bank`, in the same order: bytes may
// be missing, but none is made up or out of place.
bool inOrderWithin(const Bytes& part, const Bytes& bank)
{
    std::size_t at = 0;
    for (unsigned char byte : part) {
        while (at < bank.size() && bank[at] != byte) {
            ++at;
        }
        if (at == bank.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

// Whether standard error has the line of a receive that lost messages:
// how many were lost and where, then that the bank is incomplete and where
// the bytes are.
bool saysBankIncomplete(const std::string& errors, std::size_t keptBytes, const std::string& part)
{
    const std::string tail = ", so the bank is incomplete; the " + std::to_string(keptBytes) +
                             " bytes received are kept in " + part + "\n";
    const std::size_t end = errors.find(tail);
    if (end == std::string::npos) {
        return false;
    }
    const std::size_t begin = errors.rfind('\n', end) == std::string::npos ? 0 : errors.rfind('\n', end) + 1;
    const std::string said = errors.substr(begin, end - begin);
    return said.find(" was lost ") != std::string::npos || said.find(" were lost") != std::string::npos;
}

const std::string ready = "Ready to receive data.\n\n";

// A handheld whose bank of `size` bytes stops for `pauseMs` after its byte
// `pauseAfter`.
HandheldConfig pausingBank(std::size_t size, std::size_t pauseAfter, unsigned int pauseMs)
{
    HandheldConfig config;
    config.device.bank = seededBytes(size, 0x24);
    config.device.bankPauseAfterByte = pauseAfter;
    config.device.bankPauseMs = pauseMs;
    return config;
}
const std::string refused = "\nerror\n";

} // namespace

class Receive : public TransferTest, public testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receive, WritesEveryByteOfTheBankToTheFile)
{
    const ReceiveCase& c = GetParam();
    HandheldConfig config;
    config.device.bank = seededBytes(c.bankSize, 0x24);
    config.device.bankReplyCode = c.replyCode;
    config.device.bankReplyLength = c.replyLength;
    config.device.shortMessageEvery = c.shortEvery;
    config.device.bankNumbered = c.numbered;
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const std::string file = writeFile("bank.qd2", previous);
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    std::error_code noPart;
    ASSERT_TRUE(result.finished) << "output:\n" << result.output << "errors:\n" << result.errors << "FILE.part: "
                                 << std::filesystem::file_size(file + ".part", noPart) << " bytes";
    EXPECT_EQ(received(), std::vector<Bytes>{bankRequest});
    const bool confirmed = c.output.compare(0, ready.size(), ready) == 0;
    // Under Wine, what the sequencer's queue for Wine's client cannot hold
    // while Wine's reader waits for the guest's one emulated CPU is lost, and
    // no layer counts it (seen once in a CI run on two cores: 67 messages);
    // the handheld's numbering shows it, and the receive then fails saying
    // so, with the bytes it got in order in FILE.part.
    if (testingWindowsProgram() && confirmed && c.numbered && result.exitStatus == 1) {
        const Bytes kept = readFile(file + ".part");
        EXPECT_TRUE(saysBankIncomplete(result.errors, kept.size(), file + ".part")) << result.errors;
        EXPECT_TRUE(inOrderWithin(kept, config.device.bank)) << "a byte in FILE.part that the bank does not have there";
        EXPECT_EQ(readFile(file), previous);
        EXPECT_EQ(result.output.substr(0, devicePortLines().size() + ready.size()), devicePortLines() + ready);
        return;
    }
    EXPECT_EQ(result.output, devicePortLines() + c.output + "\n");
    if (confirmed) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFile(file), config.device.bank);
        EXPECT_FALSE(std::filesystem::exists(file + ".part"));
        EXPECT_EQ(result.errors, "");
    } else {
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(readFile(file), previous) << "a refused receive must leave the file as it was";
        EXPECT_EQ(readFile(file + ".part"), config.device.bank);
        EXPECT_EQ(result.errors, "the handheld did not confirm the request; the " +
                                     std::to_string(c.bankSize) + " bytes received are kept in " + file + ".part\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Banks, Receive,
    testing::Values(ReceiveCase{"confirmed", 2500, 6, 11, 0, ready + "1k saved \r2k saved \r2k saved... done.\n"},
                    ReceiveCase{"refused", 3, 5, 11, 0, refused + "0k saved... done.\n"},
                    ReceiveCase{"replyWithoutByte7", 3, 6, 7, 0, refused + "0k saved... done.\n"},
                    // Counted, the short messages would make 1 KiB of the 700 bytes.
                    ReceiveCase{"shortMessagesBetweenBytes", 700, 6, 11, 2, ready + "0k saved... done.\n"},
                    // A handheld that does not number its bank messages is received as it comes.
                    ReceiveCase{"unnumbered", 1100, 6, 11, 0, ready + "1k saved \r1k saved... done.\n", false}),
    [](const testing::TestParamInfo<ReceiveCase>& test) { return test.param.name; });

namespace {

struct CableFaultCase {
    const char* name;
    std::size_t bankSize;
    std::size_t droppedByte; // its message is lost on the way; 0: none
    std::size_t doubledByte; // its message arrives twice; 0: none
    std::string why;         // the line on standard error, up to where it says where the bytes are
};

void PrintTo(const CableFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

// A bank message lost or doubled on the way, below every layer of the
// system, so that nothing counts it: the handheld's running number in byte 5
// shows it. The receive fails as one that lost messages in the input queue:
// FILE stays as it was, FILE.part keeps what came, one line names the byte.
class CableFaultReceive : public TransferTest, public testing::WithParamInterface<CableFaultCase> {};

TEST_P(CableFaultReceive, FailsAndNamesTheByte)
{
    const CableFaultCase& c = GetParam();
    HandheldConfig config;
    config.device.bank = seededBytes(c.bankSize, 0x24);
    config.device.bankDroppedByte = c.droppedByte;
    config.device.bankDoubledByte = c.doubledByte;
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const std::string file = writeFile("bank.qd2", previous);
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    ASSERT_TRUE(result.finished) << "output:\n" << result.output << "errors:\n" << result.errors;
    Bytes came = config.device.bank;
    if (c.droppedByte != 0) {
        came.erase(came.begin() + static_cast<std::ptrdiff_t>(c.droppedByte - 1));
    }
    if (c.doubledByte != 0) {
        came.insert(came.begin() + static_cast<std::ptrdiff_t>(c.doubledByte), came[c.doubledByte - 1]);
    }
    const std::string kib = std::to_string(came.size() / 1024);
    std::string progress;
    for (std::size_t k = 1; k <= came.size() / 1024; ++k) {
        progress += std::to_string(k) + "k saved \r";
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + ready + progress + kib + "k saved... done.\n\n");
    EXPECT_EQ(readFile(file), previous) << "FILE must be left as it was";
    EXPECT_EQ(readFile(file + ".part"), came);
    EXPECT_EQ(result.errors, c.why + "; the " + std::to_string(came.size()) + " bytes received are kept in " + file +
                                 ".part\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CableFaultReceive,
    testing::Values(
        // Byte 1000's message carries 1000 % 128 = 104.
        CableFaultCase{"dropped", 1200, 1000, 0,
                       "bank byte 1000 was lost on the way: after the handheld's message 103 came 105, so the bank is "
                       "incomplete"},
        CableFaultCase{"doubled", 1200, 0, 1000,
                       "bank byte 1000 came twice: the handheld's message 104 came again, so the bank holds a byte "
                       "twice"},
        // Byte 128's message carries 0.
        CableFaultCase{"droppedAtTheWrap", 300, 128, 0,
                       "bank byte 128 was lost on the way: after the handheld's message 127 came 1, so the bank is "
                       "incomplete"}),
    [](const testing::TestParamInfo<CableFaultCase>& test) { return test.param.name; });

using ReceiveEdge = TransferTest;

TEST_F(ReceiveEdge, ReportsAFileThatCannotTakeTheBytesAsError)
{
    // A device is written as it is, without a .part file; writes to /dev/full fail.
    if (testingWindowsProgram()) {
        GTEST_SKIP() << "Windows has no /dev/full";
    }
    HandheldConfig config;
    config.device.bank = seededBytes(100, 0x24);
    startDevice(config);
    const ProgramResult result = runProgram({"-receive", "/dev/full"}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + ready + "error\n\n");
    EXPECT_EQ(result.errors, "cannot write /dev/full: No space left on device\n");
    EXPECT_FALSE(std::filesystem::exists("/dev/full.part"));
    EXPECT_EQ(received(), std::vector<Bytes>{bankRequest});
}

TEST_F(ReceiveEdge, BytesAfterAPauseShorterThanTheSilenceAllReachTheFile)
{
    // The silence that ends a bank is more than three seconds.
    const HandheldConfig config = pausingBank(10, 4, 2500);
    startDevice(config);
    const std::string file = path("bank.qd2");
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    EXPECT_EQ(readFile(file), config.device.bank);
}

// What comes before the job's request is no reply and no bank byte, however
// much of it: a flood larger than the program's input queue, which arrives
// while the program pauses before its request, is dropped with what the
// queue itself had to drop, counted in one line, and the bank that follows
// the request is received whole.
TEST_F(ReceiveEdge, AFloodBeforeTheRequestIsDroppedAndTheBankStillComesWhole)
{
    HandheldConfig config;
    config.device.bank = seededBytes(50, 0x24);
    startDevice(config);
    const std::string file = path("bank.qd2");
    ProgramRun run = startProgram({"-receive", file});
    // A confirming reply and bank bytes, 50 messages more than the queue
    // holds. They go once both ports are open, so that the input connection
    // carries them, and half a second before the request.
    ASSERT_TRUE(waitForOutput(run, portNames.in + " opened for output\n", shortRun));
    sendFromHandheld(handheld, {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, 0x06, 0x00, 0x00, 0xF7});
    const std::size_t flood = qdlink::inputQueueLimit + 50;
    for (std::size_t i = 1; i < flood; ++i) {
        sendFromHandheld(handheld, bytePacket(i, static_cast<unsigned char>(i)));
    }
    closeInput(run);
    const ProgramResult result = finishProgram(run, receiveLimit);
    ASSERT_TRUE(result.finished) << "output:\n" << result.output << "\nerrors:\n" << result.errors;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    EXPECT_EQ(readFile(file), config.device.bank);
    EXPECT_EQ(result.errors, "warning: " + std::to_string(flood) +
                                 " incoming MIDI message(s) dropped: they came before the job began\n");
}

// A message lost while the bank comes fails the receive: here one longer
// than a slot of the program's input queue, in the bank's pause. FILE stays
// as it was, FILE.part keeps every byte that came, and the loss is named.
TEST_F(ReceiveEdge, AMessageLostDuringTheBankFailsTheReceiveAndLeavesTheFile)
{
    const HandheldConfig config = pausingBank(100, 50, 1000);
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const std::string file = writeFile("bank.qd2", previous);
    ProgramRun run = startProgram({"-receive", file});
    closeInput(run);
    ASSERT_TRUE(waitUntil([&] { return readFile(file + ".part").size() == 50; }, receiveLimit)) << run.outputText;
    Bytes tooLong(40, 0x11);
    tooLong.front() = 0xF0;
    tooLong.back() = 0xF7;
    sendFromHandheld(handheld, tooLong);
    const ProgramResult result = finishProgram(run, receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    EXPECT_EQ(readFile(file), previous);
    EXPECT_EQ(readFile(file + ".part"), config.device.bank);
    EXPECT_EQ(result.errors, "warning: 1 incoming MIDI message(s) lost for being longer than 32 bytes\n"
                             "1 message was lost for being longer than 32 bytes, so the bank is incomplete; the 100 "
                             "bytes received are kept in " +
                                 file + ".part\n");
}

// What the handheld sends while no program reads a USB MIDI interface (after
// a run that ended while the handheld still sent, say) may stay in the
// interface, which hands it to the next program that opens it; the MIDI
// systems and snd-virmidi throw it away. It answers nothing of the next
// jobs: after a refusal and bank bytes sent so, a sync and a receive
// succeed, and the program tells how many messages it dropped.
TEST_F(ReceiveEdge, BytesSentWhileNoProgramRanAnswerNothing)
{
    HandheldConfig config;
    config.device.bank = seededBytes(80, 0x24);
    startDevice(config);
    // Few enough that they reach the next program in one burst that its
    // sequencer client can take.
    constexpr std::size_t held = 20;
    sendFromHandheld(handheld, {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7});
    for (std::size_t i = 1; i < held; ++i) {
        sendFromHandheld(handheld, bytePacket(i, static_cast<unsigned char>(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return handheldSentAll(handheld); }, shortRun));
    const ProgramResult sync = runProgram({"-sync"}, "", shortRun);
    ASSERT_TRUE(sync.finished);
    EXPECT_EQ(sync.exitStatus, 0) << sync.errors;
    EXPECT_EQ(sync.output, devicePortLines() + "\nSync mode activated.\n\n");
    // The gadget keeps what the host does not read, but snd-usb-audio
    // throws away what it reads while no program has its input started
    // (snd_usbmidi_input_data), so how much is kept depends on whether the
    // host still reads: 6 of the 20 came through in one run in the guest,
    // none in another. Under Wine,
    // winealsa.drv connects the port at midiInOpen but drops what arrives
    // until midiInStart (midi_handle_event takes events only once started).
    // Whatever came is dropped and counted, never taken as an answer.
    if (cable.udcFile.empty()) {
        EXPECT_EQ(sync.errors, "");
    } else if (!sync.errors.empty()) {
        const std::size_t dropped = earlyDropCount(sync.errors);
        EXPECT_GE(dropped, 1u) << sync.errors;
        EXPECT_LE(dropped, held) << sync.errors;
    }

    const std::string file = path("bank.qd2");
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    EXPECT_EQ(readFile(file), config.device.bank);
    EXPECT_EQ(result.errors, "");
}

namespace {

enum class PartKind { File, LinkToFile, DanglingLink };

struct PartCase {
    const char* name;
    PartKind kind;
};

} // namespace

class ExistingPart : public TransferTest, public testing::WithParamInterface<PartCase> {};

// FILE.part holds what an earlier refused, failed or cancelled receive kept,
// or is a name that someone put there: the receive neither truncates,
// replaces, removes nor follows it, and does not start.
TEST_P(ExistingPart, IsLeftAsItIsAndTheReceiveDoesNotStart)
{
    HandheldConfig config;
    config.device.bank = seededBytes(10, 0x24);
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const Bytes kept{'k', 'e', 'p', 't'};
    const std::string file = writeFile("bank.qd2", previous);
    const std::string part = file + ".part";
    const std::string precious = path("precious.txt");
    switch (GetParam().kind) {
    case PartKind::File: writeFile("bank.qd2.part", kept); break;
    case PartKind::LinkToFile:
        writeFile("precious.txt", kept);
        ASSERT_EQ(symlink(precious.c_str(), part.c_str()), 0);
        break;
    case PartKind::DanglingLink: ASSERT_EQ(symlink(precious.c_str(), part.c_str()), 0); break;
    }
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() +
                                 "Please enter a file name.\nIt is recommended to use suffixes '.qd1' and '.qd2' "
                                 "for quindrel 1.x and quindrel 2.x files.\n");
    EXPECT_EQ(result.errors, part + " already exists and may hold a bank that an earlier receive kept: rename or "
                                    "remove it, then receive again\n");
    EXPECT_EQ(received(), std::vector<Bytes>{}) << "not even the bank request may go out";
    EXPECT_EQ(readFile(file), previous);
    if (GetParam().kind == PartKind::File) {
        EXPECT_EQ(readFile(part), kept);
    } else {
        EXPECT_TRUE(std::filesystem::is_symlink(part));
        EXPECT_EQ(std::filesystem::exists(precious), GetParam().kind == PartKind::LinkToFile);
        if (GetParam().kind == PartKind::LinkToFile) {
            EXPECT_EQ(readFile(precious), kept);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExistingPart,
                         testing::Values(PartCase{"file", PartKind::File}, PartCase{"linkToFile", PartKind::LinkToFile},
                                         PartCase{"danglingLink", PartKind::DanglingLink}),
                         [](const testing::TestParamInfo<PartCase>& test) { return test.param.name; });

TEST_F(ReceiveEdge, AProgramStoppedLongerThanTheSilenceKeepsEveryByteThatCameMeanwhile)
{
    // Ctrl-Z during the bank, four seconds of it, then fg: the bytes that
    // came while the program stood (held by the MIDI system, or sent once it
    // runs again) are the bank's, not a silence after its end.
    const HandheldConfig config = pausingBank(1000, 960, 1500);
    startDevice(config);
    const std::string file = path("bank.qd2");
    ProgramRun run = startProgram({"-receive", file});
    closeInput(run);
    ASSERT_TRUE(waitUntil([&] { return fileSize(file + ".part") == 960; }, receiveLimit)) << run.outputText;
    signalProgram(run, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    signalProgram(run, SIGCONT);
    const ProgramResult result = finishProgram(run, receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    ASSERT_EQ(readFile(file).size(), config.device.bank.size());
    EXPECT_EQ(readFile(file), config.device.bank);
    EXPECT_EQ(result.errors, "");
}

namespace {

enum class PartChange { Replaced, Removed };
enum class ReceiveEnd { BankEnds, Cancelled };

struct PartChangeCase {
    const char* name;
    PartChange change;
    std::size_t bytesBefore; // in FILE.part when it changes; 0: before the first byte
    ReceiveEnd end;
};

void PrintTo(const PartChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

class PartChangedDuringTheReceive : public TransferTest, public testing::WithParamInterface<PartChangeCase> {};

// FILE.part is replaced by another file (a rename over it) or removed while
// the bank comes: the receive never puts that file, or nothing, in FILE's
// place, never says that the bytes are kept in a FILE.part that is not
// theirs, and never removes someone else's file.
TEST_P(PartChangedDuringTheReceive, LeavesTheFileAndSaysWhatBecameOfTheBytes)
{
    const PartChangeCase& c = GetParam();
    constexpr std::size_t bankSize = 10;
    HandheldConfig config;
    if (c.bytesBefore != 0) {
        config.device.bank = seededBytes(bankSize, 0x24);
        config.device.bankPauseAfterByte = c.bytesBefore;
        config.device.bankPauseMs = c.end == ReceiveEnd::BankEnds ? 1000 : 60000;
    }
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const Bytes intruder{'o', 't', 'h', 'e', 'r'};
    const std::string file = writeFile("bank.qd2", previous);
    const std::string part = file + ".part";
    ProgramRun run = startProgram({"-receive", file});
    closeInput(run);
    const auto partBytes = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(part, error);
        return error ? std::size_t{1} << 20 : static_cast<std::size_t>(size);
    };
    ASSERT_TRUE(waitForOutput(run, ready, receiveLimit)) << run.outputText << run.errorText;
    ASSERT_TRUE(waitUntil([&] { return partBytes() == c.bytesBefore; }, receiveLimit)) << run.outputText;
    if (c.change == PartChange::Replaced) {
        const std::string other = writeFile("other", intruder);
        std::filesystem::rename(other, part);
    } else {
        std::filesystem::remove(part);
    }
    if (c.end == ReceiveEnd::Cancelled) {
        signalProgram(run, SIGINT);
    }
    const ProgramResult result = finishProgram(run, receiveLimit);
    ASSERT_TRUE(result.finished) << result.output << result.errors;

    const bool cancelled = c.end == ReceiveEnd::Cancelled;
    const std::size_t bytes = cancelled ? c.bytesBefore : bankSize;
    std::string fate;
    if (bytes != 0) {
        fate = c.change == PartChange::Replaced
                   ? "; " + part + " was replaced by another file during the receive, and the " +
                         std::to_string(bytes) + " bytes received are lost"
                   : "; " + part + " was removed during the receive, and the " + std::to_string(bytes) +
                         " bytes received with it";
    }
    EXPECT_EQ(result.exitStatus, cancelled ? 130 : 1);
    EXPECT_EQ(result.errors, (cancelled ? "cancelled" : file + " is left as it was") + fate + "\n");
    if (!cancelled) {
        EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    }
    EXPECT_EQ(readFile(file), previous);
    if (c.change == PartChange::Replaced) {
        EXPECT_EQ(readFile(part), intruder) << "the other file is left as it is";
    } else {
        EXPECT_FALSE(std::filesystem::exists(part));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PartChangedDuringTheReceive,
    testing::Values(PartChangeCase{"replacedThenTheBankEnds", PartChange::Replaced, 5, ReceiveEnd::BankEnds},
                    PartChangeCase{"removedThenTheBankEnds", PartChange::Removed, 5, ReceiveEnd::BankEnds},
                    PartChangeCase{"removedThenCancelled", PartChange::Removed, 5, ReceiveEnd::Cancelled},
                    PartChangeCase{"replacedBeforeTheFirstByteThenCancelled", PartChange::Replaced, 0,
                                   ReceiveEnd::Cancelled}),
    [](const testing::TestParamInfo<PartChangeCase>& test) { return test.param.name; });

namespace {

// An 11-byte bank message at 31250 baud, 320 us a byte: a real cable's pace.
constexpr unsigned int cablePaceMicroseconds = 11 * 320;

struct HeldCase {
    const char* name;
    std::size_t bankSize;
    unsigned int bankGapMicroseconds; // 0: as fast as the back end carries them
    std::size_t stopAfterByte;        // the program is stopped once FILE.part has so many; 0: never
    std::chrono::milliseconds stopped;
    // The system's own buffer below the program may not hold what comes
    // (the ALSA sequencer's queue for the program holds about 100 messages);
    // JACK's never loses a message.
    bool mayOverflowBelow;
};

void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

// What a stall brings: the messages that came while the program stood, or a
// burst, all at once. The program's queue holds 30 s of a bank at a cable's
// pace, so it keeps every byte; where the system below it lost some, the
// receive says so and fails, and never takes an incomplete bank for a whole
// one.
class HeldReceive : public TransferTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldReceive, KeepsEveryByteOrFailsSayingWhatWasLostBelowTheProgram)
{
    const HeldCase& c = GetParam();
    HandheldConfig config;
    config.device.bank = seededBytes(c.bankSize, 0x24);
    config.bankGapMicroseconds = c.bankGapMicroseconds;
    if (c.stopAfterByte != 0) {
        // The rest of the bank comes while the program stands.
        config.device.bankPauseAfterByte = c.stopAfterByte;
        config.device.bankPauseMs = 1000;
    }
    startDevice(config);
    const Bytes previous{'o', 'l', 'd'};
    const std::string file = writeFile("bank.qd2", previous);
    const std::string part = file + ".part";
    ProgramRun run = startProgram({"-receive", file});
    closeInput(run);
    if (c.stopAfterByte != 0) {
        ASSERT_TRUE(waitUntil([&] { return fileSize(part) == c.stopAfterByte; }, receiveLimit)) << run.outputText;
        signalProgram(run, SIGSTOP);
        std::this_thread::sleep_for(c.stopped);
        signalProgram(run, SIGCONT);
    }
    const ProgramResult result = finishProgram(run, receiveLimit);
    ASSERT_TRUE(result.finished) << "output:\n" << result.output << "\nerrors:\n" << result.errors;
    EXPECT_EQ(received(), std::vector<Bytes>{bankRequest});
    // The reply too may be lost below the program, and a bank byte taken
    // for it: then the output says "error" where the ready line would be.
    const std::string begin = devicePortLines();
    const std::string end = std::to_string(readFile(result.exitStatus == 0 ? file : part).size() / 1024) +
                            "k saved... done.\n\n";
    EXPECT_EQ(result.output.substr(0, begin.size()), begin) << result.output;
    const std::string reply = result.output.substr(begin.size(), ready.size());
    EXPECT_TRUE(reply == ready || (result.exitStatus != 0 && reply.compare(0, refused.size(), refused) == 0))
        << result.output;
    ASSERT_GE(result.output.size(), end.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end) << result.output;
    EXPECT_EQ(result.errors.find("in the full input queue"), std::string::npos)
        << "the program's own queue lost messages:\n"
        << result.errors;
    if (result.exitStatus == 0 || !c.mayOverflowBelow || backEnd.handheld == sim::HandheldBackEnd::Jack) {
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        ASSERT_EQ(readFile(file).size(), config.device.bank.size());
        EXPECT_EQ(readFile(file), config.device.bank);
        EXPECT_FALSE(std::filesystem::exists(part));
        return;
    }
    // Lost below the program: seen, said, and the file left as it was.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFile(file), previous);
    const Bytes kept = readFile(part);
    EXPECT_LT(kept.size(), config.device.bank.size());
    // A MIDI interface's driver drops bytes, not messages: one that lost
    // bytes from inside came shortened, and its byte is not the bank's.
    const bool bytesDroppedBelow = result.errors.find("lost in the MIDI interface's driver") != std::string::npos;
    EXPECT_TRUE(bytesDroppedBelow || inOrderWithin(kept, config.device.bank))
        << "a byte in FILE.part that the bank does not have there; errors:\n"
        << result.errors << "FILE.part, " << kept.size() << " bytes: " << hex(kept)
        << "\nthe bank: " << hex(config.device.bank);
    // A loss that no layer counted (Wine's driver counts none) shows only in
    // the handheld's numbering, at the end, and only when the bank's first
    // messages came: one that took the reply with them leaves a bank byte
    // taken for the reply, which fails the receive as unconfirmed. One that
    // a layer counted, the wait names when it finds it.
    if (reply != ready && result.errors == "the handheld did not confirm the request; the " +
                                               std::to_string(kept.size()) + " bytes received are kept in " + part +
                                               "\n") {
        return;
    }
    EXPECT_TRUE(saysBankIncomplete(result.errors, kept.size(), part)) << result.errors;
    if (result.errors.find(" on the way: after the handheld's message ") == std::string::npos) {
        EXPECT_NE(result.errors.find(" incoming MIDI message(s) lost "), std::string::npos)
            << "the wait said nothing when it found the loss:\n"
            << result.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, HeldReceive,
    testing::Values(
        // Ctrl-Z for 4.6 s while 70 bank bytes come at a cable's pace.
        HeldCase{"stoppedWhile70BytesCome", 100, cablePaceMicroseconds, 30, std::chrono::milliseconds(4600), false},
        // 1,000 bank messages without a gap: more than the sequencer's queue
        // for the program holds, should the program's input thread not keep up.
        HeldCase{"burstOf1000Messages", 1000, 0, 0, std::chrono::milliseconds(0), true}),
    [](const testing::TestParamInfo<HeldCase>& test) { return test.param.name; });

namespace {

// The names under which a receive's file is the program's own standard
// output; LinkInScratch is a symbolic link to /proc/self/fd/1 in the test's
// folder.
enum class OwnOutput { DevStdout, DevFd1, ProcSelfFd1, LinkInScratch };

struct OwnOutputCase {
    const char* name;
    OwnOutput path;
};

void PrintTo(const OwnOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string asText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

class IntoOwnOutput : public TransferTest, public testing::WithParamInterface<OwnOutputCase> {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        if (testingWindowsProgram()) {
            GTEST_SKIP() << "Windows paths name no descriptor";
        }
    }

    std::string target()
    {
        switch (GetParam().path) {
        case OwnOutput::DevStdout: return "/dev/stdout";
        case OwnOutput::DevFd1: return "/dev/fd/1";
        case OwnOutput::ProcSelfFd1: return "/proc/self/fd/1";
        case OwnOutput::LinkInScratch: break;
        }
        const std::string link = path("out.qd2");
        EXPECT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
        return link;
    }

    // Nothing beside what the test named: no FILE.part in the folder of a
    // link (/dev for /dev/stdout), and a link is still a link; in the test's
    // folder only the link and `others` files.
    void expectNothingCreated(const std::string& file, std::ptrdiff_t others)
    {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file + ".part"))) << file;
        if (GetParam().path != OwnOutput::ProcSelfFd1) {
            EXPECT_TRUE(std::filesystem::is_symlink(file)) << file << " is no longer a symbolic link";
        }
        std::string names;
        std::ptrdiff_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            names += entry.path().filename().string() + " ";
            ++entries;
        }
        EXPECT_EQ(entries, others + (GetParam().path == OwnOutput::LinkInScratch ? 1 : 0)) << names;
    }

    const std::string consoleLines = "Ready to receive data.\n\n0k saved... done.\n\n";
};

// Into a pipe (the test reads the program's standard output through one),
// as qdlink -receive /dev/stdout | other-program: exactly the bank comes
// out, and every console line goes to standard error.
TEST_P(IntoOwnOutput, APipeGetsExactlyTheBankAndTheConsoleGoesToStandardError)
{
    HandheldConfig config;
    config.device.bank = seededBytes(300, 0x24);
    startDevice(config);
    const std::string file = target();
    const ProgramResult result = runProgram({"-receive", file}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, asText(config.device.bank));
    EXPECT_EQ(result.errors, devicePortLines() + consoleLines);
    expectNothingCreated(file, 0);
}

// Into a redirected file, as qdlink -receive /dev/stdout > bank.qd2: the
// file holds the bank and nothing else.
TEST_P(IntoOwnOutput, ARedirectedFileGetsExactlyTheBank)
{
    HandheldConfig config;
    config.device.bank = seededBytes(300, 0x24);
    startDevice(config);
    const std::string file = target();
    const std::string redirected = path("redirected.qd2");
    const ProgramResult result =
        runProgram({"-c", "exec \"$0\" -receive \"$1\" > \"$2\"", testProgramCommand()[0], file, redirected}, "",
                   receiveLimit, "/bin/sh");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(readFile(redirected), config.device.bank);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, devicePortLines() + consoleLines);
    expectNothingCreated(file, 1);
}

INSTANTIATE_TEST_SUITE_P(Names, IntoOwnOutput,
                         testing::Values(OwnOutputCase{"devStdout", OwnOutput::DevStdout},
                                         OwnOutputCase{"devFd1", OwnOutput::DevFd1},
                                         OwnOutputCase{"procSelfFd1", OwnOutput::ProcSelfFd1},
                                         OwnOutputCase{"linkInScratch", OwnOutput::LinkInScratch}),
                         [](const testing::TestParamInfo<OwnOutputCase>& test) { return test.param.name; });

// A symbolic link is written through, as cp and a shell's > do: the bank
// takes the place of the file that it names, FILE.part comes and goes
// beside that file, not in the link's folder, and the link stays.
TEST_F(ReceiveEdge, ALinkIsWrittenThroughAndStaysALink)
{
    if (testingWindowsProgram()) {
        GTEST_SKIP() << "the Windows program takes a link for the file it names";
    }
    HandheldConfig config;
    config.device.bank = seededBytes(100, 0x24);
    startDevice(config);
    std::filesystem::create_directory(path("banks"));
    std::filesystem::create_directory(path("links"));
    const std::string named = writeFile("banks/bank.qd2", {'o', 'l', 'd'});
    const std::string link = path("links/bank.qd2");
    ASSERT_EQ(symlink("../banks/bank.qd2", link.c_str()), 0);
    const ProgramResult result = runProgram({"-receive", link}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output, devicePortLines() + ready + "0k saved... done.\n\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(named), config.device.bank);
    EXPECT_FALSE(std::filesystem::exists(named + ".part"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("links")), std::filesystem::directory_iterator()),
              1)
        << "nothing but the link in its folder";
}

// A device takes the bytes as they come, so a refused request leaves them
// there: the line says so, as it says where a FILE.part keeps them.
TEST_F(ReceiveEdge, ARefusedRequestIntoADeviceSaysWhereTheBytesWent)
{
    if (testingWindowsProgram()) {
        GTEST_SKIP() << "Windows has no /dev/null";
    }
    HandheldConfig config;
    config.device.bank = seededBytes(3, 0x24);
    config.device.bankReplyCode = 5;
    startDevice(config);
    const ProgramResult result = runProgram({"-receive", "/dev/null"}, "", receiveLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, devicePortLines() + refused + "0k saved... done.\n\n");
    EXPECT_EQ(result.errors, "the handheld did not confirm the request; the 3 bytes received went to /dev/null\n");
}
