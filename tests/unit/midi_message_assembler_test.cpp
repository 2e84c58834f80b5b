// Joining received bytes into messages, as the simulated handheld does behind
// a raw MIDI device, where the kernel hands over whatever bytes have come.
#include "sim/midi_message_assembler.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

using Bytes = std::vector<unsigned char>;

struct AssemblyCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> messages;
};

void PrintTo(const AssemblyCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Bytes> assembleAll(const Bytes& stream)
{
    MessageAssembler assembler;
    std::vector<Bytes> messages;
    for (unsigned char byte : stream) {
        assembleByte(assembler, byte, messages);
    }
    return messages;
}

} // namespace

class Assembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(Assembly, HandsOutEachMessageWhenItsLastByteArrives)
{
    EXPECT_EQ(assembleAll(GetParam().stream), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Assembly,
    testing::Values(
        AssemblyCase{"twoSysex", {0xF0, 0x7E, 0x00, 0xF7, 0xF0, 0x7D, 0xF7}, {{0xF0, 0x7E, 0x00, 0xF7}, {0xF0, 0x7D, 0xF7}}},
        AssemblyCase{"unfinishedSysex", {0xF0, 0x7E, 0x00}, {}},
        // A clock tick inside a SysEx comes out first; the SysEx stays whole.
        AssemblyCase{"realTimeInsideSysex", {0xF0, 0x7E, 0xF8, 0x01, 0xF7}, {{0xF8}, {0xF0, 0x7E, 0x01, 0xF7}}},
        // A note-on ends a SysEx that never got its F7.
        AssemblyCase{"sysexCutByStatus", {0xF0, 0x7E, 0x01, 0x90, 0x3C, 0x40}, {{0xF0, 0x7E, 0x01}, {0x90, 0x3C, 0x40}}},
        AssemblyCase{"runningStatus", {0x90, 0x3C, 0x40, 0x3E, 0x40}, {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}}},
        AssemblyCase{"programChangeHasOneDataByte", {0xC0, 0x05, 0x06}, {{0xC0, 0x05}, {0xC0, 0x06}}},
        // A system common message cancels running status.
        AssemblyCase{"songSelectThenLooseData", {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3E}, {{0x90, 0x3C, 0x40}, {0xF3, 0x01}}},
        AssemblyCase{"tuneRequestAlone", {0xF0, 0x01, 0xF6}, {{0xF0, 0x01}, {0xF6}}},
        AssemblyCase{"endWithoutStartAndLooseData", {0xF7, 0x01, 0x02}, {}}),
    [](const testing::TestParamInfo<AssemblyCase>& test) { return test.param.name; });
