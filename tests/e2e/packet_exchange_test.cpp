// The packet operations of the program, driven in this process over a private
// JACK server against the simulated handheld.
#include "tests/e2e/link_fixture.h"

#include "cli/port_prompt.h"
#include "link/midi_api.h"
#include "link/midi_link.h"
#include "protocol/control_message.h"
#include "protocol/data_packet.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace qdlink;
using namespace sim;

// The packet operations wait for their echo without a limit; a test that
// loses one is ended here instead of hanging the suite.
constexpr auto packetTestLimit = std::chrono::seconds(60);

// A SysEx message with the non-commercial ID 7D, which the handheld ignores.
const Bytes knock{0xF0, 0x7D, 0xF7};
constexpr std::chrono::seconds knockLimit{10};

class PacketExchange : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(watchdogMutex);
            if (!watchdogDone.wait_for(lock, packetTestLimit, [this] { return finished; })) {
                std::printf("the packet exchange did not end within %lld s\n",
                            static_cast<long long>(packetTestLimit.count()));
                if (watchedHandheld != nullptr) {
                    printTranscript(receivedMessages(watchedHandheld));
                }
                std::fflush(stdout);
                std::abort();
            }
        });
    }

    // Fails the test fatally when the link does not come up: callers wrap it
    // in ASSERT_NO_FATAL_FAILURE, so that no packet waits on a dead link.
    void openLink(const HandheldConfig& config)
    {
        startDevice(config);
        {
            std::lock_guard<std::mutex> lock(watchdogMutex);
            watchedHandheld = handheld;
        }
        packetNumber = 0;
        echoNumber = 0;
        createPorts(qdlink::builtMidiApi());
        ASSERT_TRUE(choosePort(midiIn));
        ASSERT_TRUE(choosePort(midiOut));
        ASSERT_TRUE(knockUntilHeard()) << "the new connections carried nothing for " << knockLimit.count() << " s";
    }

    // A new JACK connection can take a few periods before it carries
    // messages, and a packet lost then would leave its echo wait without
    // end. So a knock goes each way until it arrives. A knock is too short
    // for any echo wait to take it.
    bool knockUntilHeard()
    {
        const auto deadline = std::chrono::steady_clock::now() + knockLimit;
        bool programHeard = false;
        bool handheldHeard = false;
        while (!(programHeard && handheldHeard) && std::chrono::steady_clock::now() < deadline) {
            if (!handheldHeard) {
                outMessage = knock;
                sendOutMessage();
            }
            if (!programHeard) {
                sendFromHandheld(handheld, knock);
            }
            const auto retry = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (!(programHeard && handheldHeard) && std::chrono::steady_clock::now() < retry) {
                fetchInMessage();
                programHeard = programHeard || inMessage == knock;
                handheldHeard = handheldHeard || !received().empty();
            }
        }
        return programHeard && handheldHeard;
    }

    // What the handheld received, without the knocks.
    std::vector<Bytes> packets()
    {
        std::vector<Bytes> messages;
        for (const Bytes& message : received()) {
            if (message != knock) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(watchdogMutex);
            finished = true;
        }
        watchdogDone.notify_one();
        if (watchdog.joinable()) {
            watchdog.join();
        }
        deletePorts();
        LinkTest::TearDown();
    }

    std::thread watchdog;
    std::mutex watchdogMutex;
    std::condition_variable watchdogDone;
    // What the watchdog reads: guarded by watchdogMutex, and the handheld
    // lives until the watchdog has been joined.
    bool finished = false;
    Handheld* watchedHandheld = nullptr;
};

TEST_F(PacketExchange, NumbersAllKindsInOneSequenceFromOneThroughZero)
{
    ASSERT_NO_FATAL_FAILURE(openLink({}));
    std::vector<int> expected;
    for (int i = 1; i <= 129; ++i) {
        switch (i % 3) {
        case 0: sendBytePacket(0x42); break;
        case 1: sendWordPacket(0x12345678); break;
        default: sendBlockPacket({1, 2, 3, 4}); break;
        }
        if (i == 64) {
            sendControlBoot(); // carries no number and leaves the count alone
        }
        expected.push_back(i % 128);
    }
    std::vector<int> numbers;
    for (const Bytes& message : packets()) {
        if (message[2] == 0x00) {
            numbers.push_back(message[packetNumberPosition]);
        }
    }
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(echoNumber, packetNumber);
}

TEST_F(PacketExchange, SendsTheWorkedExamplesByteForByte)
{
    HandheldConfig config;
    config.device.wordAnswer = [](std::uint32_t word) { return ~word; };
    ASSERT_NO_FATAL_FAILURE(openLink(config));
    EXPECT_EQ(sendBytePacket(0xA5), 0xA5); // the handheld returns the byte it got
    // Jump ahead to the examples' numbers; the echo wait only needs
    // echoNumber to differ from the new number.
    packetNumber = 0x09;
    EXPECT_EQ(sendWordPacket(0x72026202), ~0x72026202U);
    packetNumber = 0x09;
    echoNumber = 0x09;
    EXPECT_EQ(sendWordPacket(0x8A9BACBD), ~0x8A9BACBDU);
    packetNumber = 0x14;
    sendBlockPacket({0x00810283, 0x04850687, 0x08890A8B, 0x0C8D0E8F});
    EXPECT_EQ(packets(), (std::vector<Bytes>{
                              {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x40, 0x25, 0x00, 0xF7},
                              {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x0A, 0x04, 0x00, 0x72, 0x02, 0x62, 0x02, 0x00, 0xF7},
                              {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x0A, 0x04, 0x78, 0x0A, 0x1B, 0x2C, 0x3D, 0x00, 0xF7},
                              {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x15, 0x12, 0x2A, 0x00, 0x01, 0x02, 0x03, 0x04,
                               0x05, 0x06, 0x55, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x0E, 0x0F,
                               0x00, 0xF7},
                          }));
}

struct EchoCase {
    const char* name;
    bool noisy;
    bool shortest;
};

void PrintTo(const EchoCase& c, std::ostream* os)
{
    *os << c.name;
}

class EchoShape : public PacketExchange, public testing::WithParamInterface<EchoCase> {};

TEST_P(EchoShape, EndsEachWaitOnItsOwnEchoAndNothingElse)
{
    HandheldConfig config;
    config.device.noisyEchoes = GetParam().noisy;
    config.device.shortestEchoes = GetParam().shortest;
    config.device.wordAnswer = [](std::uint32_t word) { return word + 1; };
    ASSERT_NO_FATAL_FAILURE(openLink(config));
    for (unsigned int i = 0; i < 20; ++i) {
        // Had a stale or short message ended a wait, a later reply would be
        // off by one packet.
        const auto value = static_cast<std::uint8_t>(0xE0 + i);
        ASSERT_EQ(sendBytePacket(value), value);
        const std::uint32_t answer = sendWordPacket(0x80000000U + i);
        if (GetParam().shortest) {
            // Byte 11 of a 12-byte echo is its end byte F7: 0x77 in the low byte.
            ASSERT_EQ(answer >> 8, 0x800000U) << i;
        } else {
            ASSERT_EQ(answer, 0x80000001U + i);
        }
        sendBlockPacket({i, i, i, i});
    }
    EXPECT_EQ(packets().size(), 60u); // nothing was sent twice
}

INSTANTIATE_TEST_SUITE_P(Shapes, EchoShape,
                         testing::Values(EchoCase{"noisy", true, false}, EchoCase{"shortest", false, true}),
                         [](const testing::TestParamInfo<EchoCase>& test) { return test.param.name; });

TEST_F(PacketExchange, TakesAQueuedMessageWithTheNewNumberAsTheEcho)
{
    ASSERT_NO_FATAL_FAILURE(openLink({}));
    // A byte echo for number 1 that carries 0x33, while the packet carries
    // 0x44. The handheld sends it before it even sees the packet, on the same
    // port as the real echo, so it always arrives first.
    sendFromHandheld(handheld, {0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x00, 0x33, 0x00, 0xF7});
    EXPECT_EQ(sendBytePacket(0x44), 0x33);
}

// Below every job, the link itself never lets a status byte into SysEx: a
// message with one is refused as a library failure and leaves nothing on the
// wire, and the link carries the next message as before.
TEST_F(PacketExchange, RefusesToSendASysexMessageWithAByteOfEightyOrMoreInside)
{
    ASSERT_NO_FATAL_FAILURE(openLink({}));
    outMessage = controlMessage(controlSubIdSwitch, 'm', 0xFF);
    EXPECT_THROW(sendOutMessage(), RtMidiError);
    EXPECT_TRUE(outMessage.empty());
    EXPECT_EQ(sendBytePacket(0x42), 0x42);
    EXPECT_EQ(packets(), (std::vector<Bytes>{{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x00, 0x42, 0x00, 0xF7}}));
}
