// The byte-stream sends against the simulated handheld: the progress lines of
// a bank over 1 KiB, the pauses of the paced send as the handheld sees them,
// and the wait for Enter after a port number was typed.
#include "tests/e2e/transfer_fixture.h"

#include <thread>

using namespace sim;

namespace {

// True once the handheld has received a byte packet; false after the limit.
bool bytePacketArrives(Handheld* device, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const ReceivedMessage& message : receivedMessages(device)) {
            if (messageKind(message.bytes) == MessageKind::BytePacket) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

using StreamSend = TransferTest;

TEST_F(StreamSend, BankOfMoreThanOneKibShowsAProgressLineAtEachKib)
{
    // 1500 bytes: lines after indices 0 and 1024; the last 476 bytes do not
    // show in the figures.
    const Bytes bank = seededBytes(1500, 0x24);
    const std::string file = writeFile("bank.qd2", bank);
    startDevice();
    const ProgramResult result = runProgram({"-send", file}, "\n", shortRun);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.output, devicePortLines() + "\nLoaded quindrel 2.x bank: " + file + "\n\n" + bankStreamPrompt +
                                 "0k of 1k sent\r1k of 1k sent\r1k of 1k sent\ndone\n\n");
    EXPECT_EQ(received(), bootThenBytePackets(bank));
}

TEST_F(StreamSend, PacedSendPausesBeforeEachBlockOf128BytesAndAfterEveryByte)
{
    const Bytes bytes = seededBytes(300, 0x01);
    const std::string file = writeFile("other.bin", bytes);
    startDevice();
    const ProgramResult result = runProgram({"-send", file}, "\n", shortRun);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.output, devicePortLines() + "\nLoaded file: " + file +
                                 "\nPress enter to send.\n0k of 0k sent\r0k of 0k sent... done.\n");
    ASSERT_EQ(received(), bootThenBytePackets(bytes));
    // Message i + 1 carries byte i; the boot request comes before byte 0.
    const std::vector<ReceivedMessage> log = receivedLog();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const double gap = log[i + 1].seconds - log[i].seconds;
        const double least = i % 128 == 0 ? 0.030 : 0.001;
        EXPECT_GE(gap, least) << "before byte " << i;
    }
}

TEST_F(StreamSend, WaitsForANewLineAfterThePortNumbersWereTyped)
{
    // No name begins with "quindrel", so both directions ask. The handheld's
    // ports are number 1 in both lists.
    HandheldConfig keyboardConfig;
    keyboardConfig.clientName = "keyboard";
    Handheld* keyboard = startOtherDevice(keyboardConfig);
    HandheldConfig config;
    config.clientName = "interface";
    startDevice(config);
    const Bytes bytes{0x01, 0xFE};
    const std::string file = writeFile("other.bin", bytes);

    ProgramRun run = startProgram({"-send", file});
    // The rest of each answer's line, its line end included, must not count
    // as the Enter that starts the send.
    typeInput(run, "1 extra text\n1\n");
    const bool prompted = waitForOutput(run, "Press enter to send.\n", shortRun);
    const bool sentBeforeEnter = bytePacketArrives(handheld, std::chrono::seconds(1));
    typeInput(run, "\n");
    const ProgramResult result = finishProgram(run, shortRun);
    const bool keyboardIdle = receivedMessages(keyboard).empty();
    const HandheldPortNames keyboardNames = programPortNames(keyboard);
    stopHandheld(keyboard);
    const HandheldPortNames& interface = portNames;

    EXPECT_TRUE(prompted);
    EXPECT_FALSE(sentBeforeEnter) << "a byte went out before Enter";
    ASSERT_TRUE(result.finished);
    const std::string prompt = "\nPlease choose a port number: ";
    EXPECT_EQ(result.output, "\n"
                             "  Input port #0: " + keyboardNames.out + "\n"
                             "  Input port #1: " + interface.out + "\n" +
                                 prompt + interface.out + " opened for input\n"
                                 "\n"
                                 "  Output port #0: " + keyboardNames.in + "\n"
                                 "  Output port #1: " + interface.in + "\n" +
                                     prompt + interface.in + " opened for output\n" + "\nLoaded file: " + file +
                                 "\nPress enter to send.\n0k of 0k sent\r0k of 0k sent... done.\n");
    EXPECT_EQ(received(), bootThenBytePackets(bytes));
    EXPECT_TRUE(keyboardIdle);
}
