// What every end-to-end test needs: a private JACK server and, when the test
// asks for it, the simulated handheld on it. Both stop on every way out; a
// test whose server did not come up fails.
#pragma once

#include "sim/handheld.h"
#include "tests/support/jack_server.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The usage text, as the program writes it without an option word.
const std::string usageText =
    "\nuseage:\nqdlink -parameter filename\n\n"
    "available parameters:\n\n"
    "-send filename\n"
    "-receive filename\n"
    "-sync\n"
    "-midi <delay>\n"
    "-midireceive\n\n"
    "For <delay> use values between 16 and 50. Default is 26.\n\n"
    "-MIDI, -MIDIRECEIVE and -SYNC (in caps) sets the respective mode as default\n\n"
    "It is recommended to use suffixes '.qd1' and '.qd2' for quindrel 1.6 and quindrel 2.5 files.\n\n";

// The port lines of a run that finds the handheld in both directions.
const std::string devicePortLines = "\nquindrel:out opened for input\n\nquindrel:in opened for output\n";

// Generous bounds: they only keep a broken run from hanging the suite.
constexpr std::chrono::milliseconds shortRun{20000};

inline std::string hex(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    return text;
}

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        server = startJackServer();
        ASSERT_GT(server.pid, 0) << "the private JACK server did not start:\n" << jackServerLog(server);
    }

    void TearDown() override
    {
        if (deviceStarted && HasFailure()) {
            printTranscript();
        }
        stopDevice();
        stopJackServer(server);
    }

    void startDevice(const HandheldConfig& config = {})
    {
        handheld = startHandheld(config);
        deviceStarted = true;
    }

    // Stops the handheld, so that the test may read what its worker thread
    // wrote (a device model, for instance); what it received stays readable.
    void stopDevice()
    {
        if (handheld != nullptr) {
            stoppedLog = receivedMessages(handheld);
            stopHandheld(handheld);
            handheld = nullptr;
        }
    }

    // Every message the handheld received, with its time of arrival.
    std::vector<ReceivedMessage> receivedLog()
    {
        return handheld != nullptr ? receivedMessages(handheld) : stoppedLog;
    }

    std::vector<Bytes> received()
    {
        std::vector<Bytes> messages;
        for (const ReceivedMessage& message : receivedLog()) {
            messages.push_back(message.bytes);
        }
        return messages;
    }

    void printTranscript()
    {
        printTranscript(receivedLog());
    }

    static void printTranscript(const std::vector<ReceivedMessage>& log)
    {
        std::printf("What the handheld received:\n");
        for (const ReceivedMessage& message : log) {
            std::printf("  %10.6f  %s\n", message.seconds, hex(message.bytes).c_str());
        }
    }

    JackServer server;
    Handheld* handheld = nullptr;

private:
    bool deviceStarted = false;
    std::vector<ReceivedMessage> stoppedLog;
};
