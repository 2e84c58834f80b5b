// What every end-to-end test needs: the MIDI system of the run's back end
// (a private JACK server, or the ALSA sequencer that must be there) and, when
// the test asks for it, the simulated handheld on it. Both stop on every way
// out; a test whose server did not come up fails.
#pragma once

#include "sim/handheld.h"
#include "sim/sequencer_names.h"
#include "tests/support/jack_server.h"
#include "tests/support/program_run.h"
#include "tests/support/test_back_end.h"
#include "tests/support/usb_cable.h"
#include "tests/support/winmm_port_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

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

// Generous bounds: they only keep a broken run from hanging the suite.
constexpr std::chrono::milliseconds shortRun{20000};
// A USB MIDI interface comes back in about 0.7 s once its cable is plugged
// in again, under emulation.
constexpr std::chrono::milliseconds plugLimit{20000};

// The number in the one line that says how many messages from before the
// job were dropped; 0 when `errors` is not exactly that line.
inline std::size_t earlyDropCount(const std::string& errors)
{
    const std::string head = "warning: ";
    const std::string tail = " incoming MIDI message(s) dropped: they came before the job began\n";
    if (errors.size() <= head.size() + tail.size() || errors.compare(0, head.size(), head) != 0 ||
        errors.compare(errors.size() - tail.size(), tail.size(), tail) != 0) {
        return 0;
    }
    const std::string digits = errors.substr(head.size(), errors.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::stoul(digits);
}

inline std::string hex(const sim::Bytes& bytes)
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
        std::string error;
        ASSERT_TRUE(readTestBackEnd(backEnd, error)) << error;
        cable.udcFile = backEnd.cableFile;
        if (backEnd.handheld != sim::HandheldBackEnd::Jack) {
            ASSERT_EQ(access("/dev/snd/seq", R_OK | W_OK), 0)
                << "no ALSA sequencer here: run the tests on ALSA with tests/alsa-vm/run";
            return;
        }
        server = startJackServer();
        ASSERT_GT(server.pid, 0) << "the private JACK server did not start:\n" << jackServerLog(server);
    }

    void TearDown() override
    {
        EXPECT_EQ(programCrashes(), crashesBefore) << "a run of the program crashed";
        if (deviceStarted && HasFailure()) {
            printTranscript();
        }
        stopDevice();
        // Whatever became of the test, the next one finds the interface.
        if (cable.pulled) {
            plugCableIn();
        }
        stopJackServer(server);
    }

    void startDevice(sim::HandheldConfig config = {})
    {
        // What the handheld says of its ports, e.g. of a device that went.
        config.reportLoss = [this](const std::string& line) {
            std::fprintf(stderr, "simulated handheld: %s\n", line.c_str());
            const std::lock_guard<std::mutex> lock(handheldLinesMutex);
            handheldLines.push_back(line);
        };
        handheld = startOtherDevice(config);
        portNames = programPortNames(handheld);
        deviceStarted = true;
    }

    // The names under which the program under test lists a handheld's ports:
    // the Windows program numbers them as WinMM devices. Taken once the
    // handheld has started, before the program runs.
    static sim::HandheldPortNames programPortNames(sim::Handheld* device)
    {
        sim::HandheldPortNames names = sim::handheldPortNames(device);
        if (testingWindowsProgram()) {
            names.out = winmmPortName(names.out);
            names.in = winmmPortName(names.in);
        }
        return names;
    }

    // A handheld on the run's back end besides the test's own one; the test
    // stops it.
    sim::Handheld* startOtherDevice(sim::HandheldConfig config) const
    {
        applyTestBackEnd(backEnd, config);
        return sim::startHandheld(config);
    }

    // The port lines of a run that finds the handheld in both directions.
    std::string devicePortLines() const
    {
        return "\n" + portNames.out + " opened for input\n\n" + portNames.in + " opened for output\n";
    }

    // The names of all ports on the run's back end.
    std::vector<std::string> allPortNames() const
    {
        return backEnd.handheld == sim::HandheldBackEnd::Jack ? jackPortNames() : sim::sequencerPortNames();
    }


    // Stops the handheld, so that the test may read what its worker thread
    // wrote (a device model, for instance); what it received stays readable.
    void stopDevice()
    {
        if (handheld != nullptr) {
            stoppedLog = sim::receivedMessages(handheld);
            sim::stopHandheld(handheld);
            handheld = nullptr;
        }
    }

    // Takes the handheld's ports away in the middle of a job: pulls the cable
    // of the run's USB MIDI interface when it has one, else stops the
    // handheld, whose ports go with it.
    void loseDevice()
    {
        if (cable.udcFile.empty()) {
            stopDevice();
            return;
        }
        std::string error;
        ASSERT_TRUE(pullCable(cable, error)) << error;
    }

    // Plugs the pulled cable back in and waits until the interface is there.
    void plugCableIn()
    {
        std::string error;
        EXPECT_TRUE(plugCable(cable, backEnd.farClientName, backEnd.rawDevice, plugLimit, error)) << error;
    }

    // What the test's handheld has said of its ports so far.
    std::vector<std::string> handheldSaid()
    {
        const std::lock_guard<std::mutex> lock(handheldLinesMutex);
        return handheldLines;
    }

    // Every message the handheld received, with its time of arrival.
    std::vector<sim::ReceivedMessage> receivedLog()
    {
        return handheld != nullptr ? sim::receivedMessages(handheld) : stoppedLog;
    }

    std::vector<sim::Bytes> received()
    {
        std::vector<sim::Bytes> messages;
        for (const sim::ReceivedMessage& message : receivedLog()) {
            messages.push_back(message.bytes);
        }
        return messages;
    }

    void printTranscript()
    {
        printTranscript(receivedLog());
    }

    static void printTranscript(const std::vector<sim::ReceivedMessage>& log)
    {
        std::printf("What the handheld received:\n");
        for (const sim::ReceivedMessage& message : log) {
            std::printf("  %10.6f  %s\n", message.seconds, hex(message.bytes).c_str());
        }
    }

    TestBackEnd backEnd;
    JackServer server; // on JACK only
    sim::Handheld* handheld = nullptr;
    sim::HandheldPortNames portNames; // of the test's own handheld, kept after it stopped
    UsbCable cable;                   // of the run's USB MIDI interface, if it has one

private:
    std::size_t crashesBefore = programCrashes(); // of the runs of earlier tests
    bool deviceStarted = false;
    std::vector<sim::ReceivedMessage> stoppedLog;
    std::mutex handheldLinesMutex;
    std::vector<std::string> handheldLines;
};
