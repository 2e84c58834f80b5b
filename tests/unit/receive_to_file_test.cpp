#include "transfer/receive_to_file.h"
#include "case_text.h"

#include <gtest/gtest.h>

using namespace qdlink;

using Bytes = std::vector<unsigned char>;

struct ReceivedCase {
    Bytes message;
    std::optional<std::uint8_t> expected;
};

void PrintTo(const ReceivedCase& c, std::ostream* os)
{
    printBytes(c.message, os);
}

class ReceivedByte : public testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedByte, IsBytesSevenAndEightDecodedOrNoneWhenTheyAreMissing)
{
    EXPECT_EQ(receivedByte(GetParam().message), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedByte,
    testing::Values(
        // one-byte data packets: bit 6 of byte 7 is the top bit, byte 8 the low seven
        ReceivedCase{{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x40, 0x05, 0x00, 0xF7}, 0x85},
        ReceivedCase{{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x00, 0x7F, 0x00, 0xF7}, 0x7F},
        ReceivedCase{{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x3F, 0x01, 0x00, 0xF7}, 0x01},
        // nine bytes are enough, and nothing else of the message is looked at
        ReceivedCase{{0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00}, 0x80},
        // eight bytes have no byte 8: skipped, never read beyond the end
        ReceivedCase{{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, 0x40}, std::nullopt},
        ReceivedCase{{0x90, 0x3C, 0x40}, std::nullopt}, ReceivedCase{{}, std::nullopt}));
