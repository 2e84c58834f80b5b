// Data packets: SysEx messages framed as File Dump data packets, each with a
// 7-bit running number and acknowledged by an echo carrying that number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdlink {

// The layout of a data packet: F0 7E, dataDeviceId, 07, dataPacketSubId,
// the packet number, the count of encoded data bytes minus one, the encoded
// data, the checksum byte and F7. The handheld's echoes and its replies to
// control messages have the same layout.
constexpr unsigned char dataDeviceId = 0x00;
constexpr unsigned char dataPacketSubId = 0x02;
constexpr std::size_t packetNumberPosition = 5;
constexpr std::size_t packetCountPosition = 6;
// The first encoded data byte: in an echo the value that the handheld
// returns, in a reply to a control message its code, in a bank the byte.
constexpr std::size_t packetDataPosition = 7;
constexpr unsigned char unusedChecksum = 0x00;
// The bytes of a packet besides its encoded data: seven before, two after.
constexpr std::size_t packetFramingLength = packetDataPosition + 2;
// Packet numbers are 7 bits, as every data byte of a SysEx message.
constexpr std::uint8_t packetNumberMask = 0x7F;

// The running number of data packets, shared by all three kinds.
extern std::uint8_t packetNumber;
// Byte 5 of the last message that an echo wait took into account.
extern std::uint8_t echoNumber;

constexpr std::size_t blockWords = 4;
using WordBlock = std::array<std::uint32_t, blockWords>;

// Shortest message that an echo wait takes into account, by packet kind.
constexpr std::size_t byteEchoMinLength = 10;
constexpr std::size_t wordEchoMinLength = 12;
constexpr std::size_t blockEchoMinLength = 6;

// A word as packets carry it, most significant byte first, and back from the
// four bytes at `at`.
std::vector<unsigned char> wordBytes(std::uint32_t word);
std::uint32_t wordFromBytes(const std::vector<unsigned char>& bytes, std::size_t at);

// A packet carries 1 to 112 data bytes: its count byte, the encoded length
// minus one, has no value for no data, and above 112 bytes (128 encoded) it
// would leave the 7 bits that every data byte of a SysEx message has.
constexpr std::size_t maxPacketDataBytes = 112;

// The whole packet: F0 7E 00 07 02, number, count, encoded data, 00, F7.
// Raises std::invalid_argument for data of no or more than 112 bytes.
std::vector<unsigned char> dataPacket(std::uint8_t number, const std::vector<unsigned char>& data);

// The next packet number after `number`: 1 to 127, then 0.
std::uint8_t nextPacketNumber(std::uint8_t number);

// Each sends one packet and returns once its echo has arrived.
std::uint8_t sendBytePacket(std::uint8_t value);
std::uint32_t sendWordPacket(std::uint32_t value);
void sendBlockPacket(const WordBlock& words);

} // namespace qdlink
