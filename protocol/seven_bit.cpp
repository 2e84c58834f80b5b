/*
 * Packs bytes into groups that start with a byte of collected top bits, so that no byte put out
 * exceeds 0x7F and the data can travel inside a SysEx message. The decoders reverse this on a
 * stretch of a received message. They check no bounds, so callers must first know that the message
 * is long enough.
 */
#include "protocol/seven_bit.h"

namespace qdlink {

namespace {

constexpr std::size_t groupSize = 7;
constexpr unsigned char lowSevenBits = 0x7F;
constexpr unsigned char topBit = 0x80;
// Bit 6 of the high-bits byte carries the top bit of a group's first byte.
constexpr unsigned int firstHighBit = groupSize - 1;

} // namespace

std::vector<unsigned char> encodeSevenBit(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> encoded;
    // One extra byte per started group: 8 data bytes need 8 + 14 / 7 = 10.
    encoded.reserve(data.size() + (data.size() + groupSize - 1) / groupSize);
    for (std::size_t start = 0; start < data.size(); start += groupSize) {
        const std::size_t end = start + groupSize < data.size() ? start + groupSize : data.size();
        unsigned char highBits = 0;
        for (std::size_t i = start; i < end; ++i) {
            if ((data[i] & topBit) != 0) {
                // The first byte of a group sets bit 6: the data 0x81 alone becomes 0x40 0x01.
                highBits |= static_cast<unsigned char>(1U << (firstHighBit - (i - start)));
            }
        }
        encoded.push_back(highBits);
        for (std::size_t i = start; i < end; ++i) {
            encoded.push_back(data[i] & lowSevenBits);
        }
    }
    return encoded;
}

std::vector<unsigned char> decodeSevenBit(const std::vector<unsigned char>& message, std::size_t at,
                                          std::size_t count)
{
    std::vector<unsigned char> data;
    const std::size_t end = at + count;
    for (std::size_t group = at; group < end; group += groupSize + 1) {
        const unsigned int highBits = message[group];
        // The second test ends a short last group, whose high-bits byte has fewer than seven bytes
        // after it.
        for (std::size_t i = 1; i <= groupSize && group + i < end; ++i) {
            const unsigned int top = (highBits >> (firstHighBit - (i - 1))) & 1U;
            data.push_back(static_cast<unsigned char>((top << 7) | (message[group + i] & lowSevenBits)));
        }
    }
    return data;
}

std::uint8_t decodeByteReply(const std::vector<unsigned char>& message, std::size_t at)
{
    const unsigned int highBits = message[at];
    return static_cast<std::uint8_t>(((highBits & 0x40U) << 1) | message[at + 1]);
}

std::uint32_t decodeWordReply(const std::vector<unsigned char>& message, std::size_t at)
{
    const unsigned int highBits = message[at];
    std::uint32_t value = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        const std::uint32_t top = (highBits >> (firstHighBit - i)) & 1U;
        // Bytes 08 00 00 01 7F give 0x000001FF, because bit 3 belongs to the fourth byte.
        value = (value << 8) | (top << 7) | (message[at + 1 + i] & lowSevenBits);
    }
    return value;
}

} // namespace qdlink
