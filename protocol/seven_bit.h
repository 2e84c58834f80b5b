// The File Dump's 7-bit data encoding, and the decoding of the reply values
// that the handheld returns in that encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdlink {

// Groups of up to 7 bytes, each as its high-bits byte (bit 6 = bit 7 of the
// group's first byte, down to bit 0 for the seventh) and then the low 7 bits
// of each byte of the group.
std::vector<unsigned char> encodeSevenBit(const std::vector<unsigned char>& data);

// The inverse of encodeSevenBit: the data bytes of `count` encoded bytes
// starting at message byte `at`. The message must hold all of them.
std::vector<unsigned char> decodeSevenBit(const std::vector<unsigned char>& message, std::size_t at,
                                          std::size_t count);

// A one-byte value whose high-bits byte is message byte `at` and whose low 7
// bits are at `at + 1`. The message must hold both bytes.
std::uint8_t decodeByteReply(const std::vector<unsigned char>& message, std::size_t at);

// A 32-bit value, most significant byte first, whose high-bits byte is
// message byte `at` and whose four low-7-bit bytes follow it. The message must
// hold all five bytes.
std::uint32_t decodeWordReply(const std::vector<unsigned char>& message, std::size_t at);

} // namespace qdlink
