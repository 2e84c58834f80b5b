#include "transfer/multiboot_math.h"

namespace qdlink {

namespace {

constexpr unsigned int CLIENT_BYTE_KEY_SHIFT = 8;
constexpr unsigned int LENGTH_REPLY_CLOSING_SHIFT = 8;

} // namespace

std::uint8_t replyByte(std::uint32_t reply)
{
    return static_cast<std::uint8_t>(reply >> REPLY_BYTE_SHIFT);
}

std::uint8_t handshakeValue(std::uint8_t clientByte)
{
    return static_cast<std::uint8_t>(clientByte + HANDSHAKE_OFFSET);
}

std::uint32_t handshakeWord(std::uint8_t handshake)
{
    return CMD_HANDSHAKE | handshake;
}

std::uint32_t initialTransferKey(std::uint8_t clientByte)
{
    return KEY_SEED | (std::uint32_t{clientByte} << CLIENT_BYTE_KEY_SHIFT);
}

std::uint32_t closingWord(std::uint8_t lengthReplyByte, std::uint8_t handshake)
{
    return CLOSING_BASE | (std::uint32_t{lengthReplyByte} << LENGTH_REPLY_CLOSING_SHIFT) | handshake;
}

std::uint32_t lengthWord(std::uint32_t imageSize)
{
    return (imageSize - LENGTH_BIAS) / WORD_SIZE;
}

std::uint32_t crcStep(std::uint32_t crc, std::uint32_t word)
{
    for (unsigned int bit = 0; bit < CRC_BITS_PER_WORD; ++bit) {
        crc = ((crc ^ word) & 1U) != 0 ? (crc ^ CRC_POLYNOMIAL) >> 1 : crc >> 1;
        word >>= 1;
    }
    return crc;
}

std::uint32_t advanceKey(std::uint32_t key)
{
    return key * KEY_MULTIPLIER + KEY_INCREMENT;
}

std::uint32_t encryptWord(std::uint32_t plain, std::uint32_t key, std::uint32_t offset)
{
    return plain ^ key ^ (OFFSET_MASK_BASE - offset) ^ ENCRYPTION_CONSTANT;
}

std::uint32_t decryptWord(std::uint32_t encrypted, std::uint32_t key, std::uint32_t offset)
{
    return encryptWord(encrypted, key, offset); // the same three masks undo themselves
}

std::uint32_t encryptNext(DataCipher& cipher, std::uint32_t plain, std::uint32_t offset)
{
    cipher.crc = crcStep(cipher.crc, plain);
    cipher.key = advanceKey(cipher.key);
    return encryptWord(plain, cipher.key, offset);
}

std::uint32_t decryptNext(DataCipher& cipher, std::uint32_t encrypted, std::uint32_t offset)
{
    cipher.key = advanceKey(cipher.key);
    const std::uint32_t plain = decryptWord(encrypted, cipher.key, offset);
    cipher.crc = crcStep(cipher.crc, plain);
    return plain;
}

std::uint16_t headerHalfword(const Image& image, std::uint32_t k)
{
    return static_cast<std::uint16_t>(image[2 * k] | (image[2 * k + 1] << 8));
}

std::uint32_t dataWord(const Image& image, std::uint32_t offset)
{
    std::uint32_t word = 0;
    for (std::uint32_t i = WORD_SIZE; i > 0; --i) {
        word = (word << 8) | image[offset + i - 1];
    }
    return word;
}

} // namespace qdlink
