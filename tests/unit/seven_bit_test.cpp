/*
 * Tests the packing of eight-bit data into MIDI's seven-bit bytes, and its reverse. Up to seven
 * data bytes form a group, led by one byte that collects their top bits, the first data byte's in
 * bit 6. Decoders for one-byte and four-byte replies are checked on whole messages at a given
 * offset, and the general decoder is checked by undoing the encoder.
 */
#include "protocol/seven_bit.h"
#include "case_text.h"

#include <gtest/gtest.h>

using namespace qdlink;

using Bytes = std::vector<unsigned char>;

TEST(SevenBitEncoding, PutsEachTopBitIntoTheGroupsHighBitsByte)
{
    // Bytes 00 81 02 83 04 85 06 | 87 08 89 0A 8B 0C 8D | 0E 8F
    const Bytes data{0x00, 0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87,
                     0x08, 0x89, 0x0A, 0x8B, 0x0C, 0x8D, 0x0E, 0x8F};
    // In the first group the second, fourth and sixth bytes have their top bits set, which gives
    // bits 5, 3 and 1.
    const Bytes expected{
        (1 << 5) | (1 << 3) | (1 << 1), 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, // 2A
        (1 << 6) | (1 << 4) | (1 << 2) | (1 << 0), 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, // 55
        (1 << 5), 0x0E, 0x0F, // 20: only the second byte of the short group has its top bit set
    };
    EXPECT_EQ(encodeSevenBit(data), expected);
}

TEST(SevenBitEncoding, UsesBitsSixAndFiveForAShortLastGroup)
{
    Bytes data(16, 0x00);
    data[14] = 0x80; // 15th byte: first of the third group
    const Bytes encoded = encodeSevenBit(data);
    // 16 data bytes need three leading bytes, for groups of 7, 7 and 2, so 19 in all. The third
    // leading byte follows two full groups of 8, at index 16.
    ASSERT_EQ(encoded.size(), 19u);
    EXPECT_EQ(encoded[16], 0x40);
    data[14] = 0x00;
    data[15] = 0x80;
    EXPECT_EQ(encodeSevenBit(data)[16], 0x20);
}

TEST(SevenBitEncoding, OfNothingIsNothing)
{
    EXPECT_TRUE(encodeSevenBit({}).empty());
}

struct ByteReplyCase {
    unsigned char highBits;
    unsigned char low;
    std::uint8_t expected;
};

void PrintTo(const ByteReplyCase& c, std::ostream* os)
{
    *os << "high bits " << hexByte(c.highBits) << ", low " << hexByte(c.low);
}

class ByteReply : public testing::TestWithParam<ByteReplyCase> {};

TEST_P(ByteReply, TakesOnlyBitSixOfTheHighBitsByte)
{
    const ByteReplyCase& c = GetParam();
    const Bytes message{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x01, c.highBits, c.low, 0x00, 0xF7};
    EXPECT_EQ(decodeByteReply(message, 7), c.expected);
}

// 0xBF has every bit set except bit 6 and must add nothing. 0x40 with 0x25 gives 0x80 | 0x25,
// which is 0xA5.
INSTANTIATE_TEST_SUITE_P(Cases, ByteReply,
                         testing::Values(ByteReplyCase{0x40, 0x7F, 0xFF}, ByteReplyCase{0xBF, 0x00, 0x00},
                                         ByteReplyCase{0x40, 0x05, 0x85}, ByteReplyCase{0x00, 0x7F, 0x7F},
                                         ByteReplyCase{0x3F, 0x01, 0x01}, ByteReplyCase{0x40, 0x25, 0xA5}));

struct WordReplyCase {
    unsigned char highBits;
    Bytes low;
    std::uint32_t expected;
};

void PrintTo(const WordReplyCase& c, std::ostream* os)
{
    *os << "high bits " << hexByte(c.highBits) << ", low ";
    printBytes(c.low, os);
}

class WordReply : public testing::TestWithParam<WordReplyCase> {};

TEST_P(WordReply, TakesBitsSixToThreeOfTheHighBitsByteAsTopBits)
{
    const WordReplyCase& c = GetParam();
    Bytes message{0xF0, 0x7E, 0x00, 0x07, 0x02, 0x01, 0x04, c.highBits};
    message.insert(message.end(), c.low.begin(), c.low.end());
    message.push_back(0x00);
    message.push_back(0xF7);
    EXPECT_EQ(decodeWordReply(message, 7), c.expected);
}

// The first low byte is the most significant, and bit 6 belongs to it: 0x40 turns 0x01 into 0x81.
// 0x87 sets only bits outside 6 to 3, so the word stays zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordReply,
    testing::Values(WordReplyCase{0x40, {0x01, 0x02, 0x03, 0x04}, 0x81020304},
                    WordReplyCase{0x78, {0x00, 0x00, 0x00, 0x00}, 0x80808080},
                    WordReplyCase{0x87, {0x00, 0x00, 0x00, 0x00}, 0x00000000},
                    WordReplyCase{0x00, {0x72, 0x02, 0x62, 0x02}, 0x72026202},
                    WordReplyCase{0x78, {0x0A, 0x1B, 0x2C, 0x3D}, 0x8A9BACBD}));

TEST(SevenBitDecoding, RestoresWhatWasEncodedForEveryLengthUpToThreeGroups)
{
    // Up to 21 bytes covers empty input, each short group length and three full groups.
    for (std::size_t length = 0; length <= 21; ++length) {
        Bytes data(length);
        for (std::size_t i = 0; i < length; ++i) {
            // The cast keeps the low eight bits. The mix gives bytes with and without the top bit:
            // index 0 yields 0x80, index 1 yields 0x25.
            data[i] = static_cast<unsigned char>(i * 37 + 0x80 * (i % 3 == 0));
        }
        Bytes message{0xF0, 0x7E};
        const Bytes encoded = encodeSevenBit(data);
        message.insert(message.end(), encoded.begin(), encoded.end());
        // The offset skips the two header bytes, and the length counts encoded bytes, not decoded
        // ones: 8 data bytes take 10.
        EXPECT_EQ(decodeSevenBit(message, 2, encoded.size()), data) << "length " << length;
    }
}
