#include "link/port_watch.h"

#include <gtest/gtest.h>

using namespace qdlink;

TEST(StillListed, FindsTheOpenedPortByItsWholeName)
{
    const std::vector<std::string> jack{"quindrel:out", "RtMidi Output Client:RtMidi"};
    EXPECT_TRUE(stillListed(jack, "quindrel:out"));
    EXPECT_FALSE(stillListed(jack, "quindrel:in"));
    EXPECT_FALSE(stillListed(jack, "quindrel"));
    EXPECT_FALSE(stillListed({}, "quindrel:out"));
    // ALSA's names end with the client and port numbers, which stay while the
    // client lives: a client that comes back under another number is another
    // port.
    const std::vector<std::string> alsa{"quindrel:out 129:1", "Midi Through:Midi Through Port-0 14:0"};
    EXPECT_TRUE(stillListed(alsa, "quindrel:out 129:1"));
    EXPECT_FALSE(stillListed(alsa, "quindrel:out 128:1"));
}

TEST(StillListed, ComparesWindowsNamesWithoutTheirDeviceNumbers)
{
    // The interface before the handheld's went away: the handheld's device
    // is number 1 now.
    const std::vector<std::string> after{"quindrel MIDI 1", "Microsoft GS Wavetable Synth 0"};
    EXPECT_TRUE(stillListed(after, "quindrel MIDI 2"));
    EXPECT_FALSE(stillListed(after, "USB Uno MIDI Interface 0"));
    // Digits that are part of the name itself count.
    EXPECT_FALSE(stillListed({"system:midi_capture_2"}, "system:midi_capture_1"));
    EXPECT_FALSE(stillListed({"Port-2"}, "Port-1"));
}
