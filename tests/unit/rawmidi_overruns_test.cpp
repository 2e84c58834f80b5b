// What the program reads to find the bytes that a MIDI interface's driver
// dropped below the ALSA sequencer: the port's address in RtMidi's listed
// name, the raw MIDI input behind a card's port, and the input's count of
// dropped bytes in the kernel's text for the device.
#include "link/alsa/rawmidi_overruns.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* listed;
    bool parsed;
    int client;
    int port;
};

// As /proc/asound/card1/midi0 reads for a USB MIDI interface with two
// inputs, both open, the second having dropped 351 bytes.
const char* const twoInputs = "USB MIDI Interface\n"
                              "\n"
                              "Output 0\n"
                              "  Tx bytes     : 11011\n"
                              "  Owner PID    : 812\n"
                              "  Mode         : direct\n"
                              "  Buffer size  : 4096\n"
                              "  Avail        : 4096\n"
                              "Input 0\n"
                              "  Rx bytes     : 440440\n"
                              "  Owner PID    : 812\n"
                              "  Buffer size  : 4096\n"
                              "  Avail        : 0\n"
                              "  Overruns     : 7\n"
                              "Input 1\n"
                              "  Rx bytes     : 11011\n"
                              "  Owner PID    : 812\n"
                              "  Buffer size  : 4096\n"
                              "  Avail        : 0\n"
                              "  Overruns     : 351\n";

} // namespace

TEST(RawMidiOverruns, TakesTheAddressFromTheEndOfTheListedName)
{
    const AddressCase cases[] = {
        {"USB MIDI Interface:USB MIDI Interface MIDI 1 20:0", true, 20, 0},
        {"quindrel:quindrel port 128:3", true, 128, 3},
        {"Midi Through:Midi Through Port-0 14:0", true, 14, 0},
        // JACK's and Windows' names, and names that only look alike.
        {"quindrel:out", false, 0, 0},
        {"USB MIDI Interface 1", false, 0, 0},
        {"Gadget 20:0x", false, 0, 0},
        {"Gadget 20:", false, 0, 0},
        {"Gadget :0", false, 0, 0},
        {"Gadget -1:0", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const AddressCase& c : cases) {
        const std::optional<qdlink::SequencerAddress> address = qdlink::listedSequencerAddress(c.listed);
        ASSERT_EQ(address.has_value(), c.parsed) << c.listed;
        if (c.parsed) {
            EXPECT_EQ(address->client, c.client) << c.listed;
            EXPECT_EQ(address->port, c.port) << c.listed;
        }
    }
}

TEST(RawMidiOverruns, FindsTheDeviceAndInputOfACardsPort)
{
    EXPECT_EQ(qdlink::rawMidiInputOfPort(0).device, 0);
    EXPECT_EQ(qdlink::rawMidiInputOfPort(0).subdevice, 0);
    EXPECT_EQ(qdlink::rawMidiInputOfPort(1).subdevice, 1);
    EXPECT_EQ(qdlink::rawMidiInputOfPort(33).device, 1);
    EXPECT_EQ(qdlink::rawMidiInputOfPort(33).subdevice, 1);
}

TEST(RawMidiOverruns, ReadsTheCountOfTheInputItWatches)
{
    EXPECT_EQ(qdlink::inputOverruns(twoInputs, 0), 7u);
    EXPECT_EQ(qdlink::inputOverruns(twoInputs, 1), 351u);
    EXPECT_EQ(qdlink::inputOverruns(twoInputs, 2), std::nullopt) << "no such input";
    // An input that is not open has no count; the output's lines are not
    // the input's.
    EXPECT_EQ(qdlink::inputOverruns("Card\n\nOutput 0\n  Tx bytes     : 5\nInput 0\n  Rx bytes     : 0\n", 0),
              std::nullopt);
    EXPECT_EQ(qdlink::inputOverruns("Input 0\n  Overruns     : many\n", 0), std::nullopt);
    EXPECT_EQ(qdlink::inputOverruns("Input 10\n  Overruns     : 4\n", 1), std::nullopt);
}
