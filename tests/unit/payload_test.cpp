#include "transfer/payload.h"

#include <gtest/gtest.h>

using namespace qdlink;

struct KindCase {
    std::uint8_t firstByte;
    PayloadKind expected;
};

class KindByFirstByte : public testing::TestWithParam<KindCase> {};

TEST_P(KindByFirstByte, IsDecidedByTheFirstByteAlone)
{
    EXPECT_EQ(payloadKindOf(GetParam().firstByte), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KindByFirstByte,
    testing::Values(KindCase{0xC9, PayloadKind::GameBoyRom}, KindCase{0x2E, PayloadKind::GbaRom}, // '.'
                    KindCase{0x24, PayloadKind::Bank2x},                                          // '$'
                    KindCase{0xAB, PayloadKind::Bank16},
                    // the zero-filled buffer of an empty file, neighbours of the listed bytes, the top
                    KindCase{0x00, PayloadKind::OtherFile}, KindCase{0xC8, PayloadKind::OtherFile},
                    KindCase{0x2F, PayloadKind::OtherFile}, KindCase{0x23, PayloadKind::OtherFile},
                    KindCase{0xAA, PayloadKind::OtherFile}, KindCase{0xFF, PayloadKind::OtherFile}));
