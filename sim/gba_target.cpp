#include "sim/gba_target.h"

#include <cstdio>

using namespace qdlink;

namespace {

constexpr unsigned int HIGH_HALF_SHIFT = 16;
constexpr std::uint32_t LOW_HALF = 0xFFFF;
constexpr std::uint32_t CONNECTED_HIGH_HALF = ACK_CONNECTED >> HIGH_HALF_SHIFT;
constexpr std::uint32_t CRC_READY_HIGH_HALF = ACK_CRC_READY >> HIGH_HALF_SHIFT;

std::string hexText(std::uint32_t value, int digits)
{
    char text[11];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned int>(value));
    return text;
}

std::string wordText(std::uint32_t word)
{
    return hexText(word, 8);
}

void fail(GbaTarget& target, const std::string& what)
{
    target.fault = what;
    target.step = GbaStep::Failed;
}

void failOnWord(GbaTarget& target, std::uint32_t word, const std::string& expected)
{
    fail(target, "word " + wordText(word) + " at step " + std::to_string(static_cast<int>(target.step)) +
                     ", expected " + expected);
}

// Moves on to `next` when the word is the one that this step expects.
void expectWord(GbaTarget& target, std::uint32_t word, std::uint32_t expected, GbaStep next)
{
    if (word == expected) {
        target.step = next;
    } else {
        failOnWord(target, word, wordText(expected));
    }
}

void storeLittleEndian(Image& image, std::uint32_t offset, std::uint32_t value, std::uint32_t bytes)
{
    for (std::uint32_t i = 0; i < bytes; ++i) {
        image[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Each take... function handles one word of its step and returns the high
// half of the answer.

std::uint32_t takeConnectTry(GbaTarget& target, std::uint32_t word)
{
    if (word != CMD_CONNECT) {
        failOnWord(target, word, wordText(CMD_CONNECT));
        return 0;
    }
    ++target.connectTries;
    if (target.connectTries <= target.config.triesBeforeConnect) {
        return 0;
    }
    target.step = GbaStep::Greeting;
    return CONNECTED_HIGH_HALF;
}

std::uint32_t takeHeaderPart(GbaTarget& target, std::uint32_t word)
{
    if (word > LOW_HALF) {
        failOnWord(target, word, "a header halfword 0x0000hhhh");
        return 0;
    }
    target.header[target.headerParts] = static_cast<std::uint16_t>(word);
    storeLittleEndian(target.image, 2 * target.headerParts, word, 2);
    if (++target.headerParts == HEADER_PARTS) {
        target.step = GbaStep::HeaderEnd;
    }
    return 0;
}

std::uint32_t takeSecondPalette(GbaTarget& target, std::uint32_t word)
{
    expectWord(target, word, CMD_PALETTE, GbaStep::Handshake);
    target.cipher.key = initialTransferKey(target.config.clientByte);
    return target.config.clientByte;
}

std::uint32_t takeLength(GbaTarget& target, std::uint32_t word)
{
    target.receivedLength = word;
    if (word > lengthWord(IMAGE_SIZE)) {
        failOnWord(target, word, "a length word of at most " + wordText(lengthWord(IMAGE_SIZE)));
        return 0;
    }
    target.imageSize = word * WORD_SIZE + LENGTH_BIAS;
    target.nextOffset = HEADER_SIZE;
    target.cipher.crc = CRC_SEED;
    target.step = GbaStep::Data;
    return target.config.lengthReplyByte;
}

std::uint32_t takeCrcPoll(GbaTarget& target, std::uint32_t word)
{
    if (word == CMD_CRC_FOLLOWS) { // 13
        target.step = GbaStep::CrcWord;
        return 0;
    }
    if (word != CMD_CRC_POLL) {
        failOnWord(target, word, wordText(CMD_CRC_POLL) + " or " + wordText(CMD_CRC_FOLLOWS));
        return 0;
    }
    ++target.crcPolls;
    return target.crcPolls > target.config.pollsBeforeCrcReady ? CRC_READY_HIGH_HALF : 0;
}

std::uint32_t takeCrcWord(GbaTarget& target, std::uint32_t word)
{
    target.receivedCrc = word;
    target.crcReceived = true;
    target.step = GbaStep::Finish;
    return 0;
}

std::uint32_t takeWord(GbaTarget& target, std::uint32_t word)
{
    switch (target.step) {
    case GbaStep::Connect:
        return takeConnectTry(target, word);
    case GbaStep::Greeting:
        expectWord(target, word, CMD_CONNECT, GbaStep::HeaderStart);
        return CONNECTED_HIGH_HALF;
    case GbaStep::HeaderStart:
        expectWord(target, word, CMD_HEADER_START, GbaStep::Header);
        return 0;
    case GbaStep::Header:
        return takeHeaderPart(target, word);
    case GbaStep::HeaderEnd:
        expectWord(target, word, CMD_HEADER_END, GbaStep::Reconnect);
        return 0;
    case GbaStep::Reconnect:
        expectWord(target, word, CMD_CONNECT, GbaStep::FirstPalette);
        return CONNECTED_HIGH_HALF;
    case GbaStep::FirstPalette:
        expectWord(target, word, CMD_PALETTE, GbaStep::SecondPalette);
        return 0;
    case GbaStep::SecondPalette:
        return takeSecondPalette(target, word);
    case GbaStep::Handshake:
        expectWord(target, word, handshakeWord(handshakeValue(target.config.clientByte)), GbaStep::Length);
        return 0;
    case GbaStep::Length:
        return takeLength(target, word);
    case GbaStep::Data:
        failOnWord(target, word, "block packets of program data");
        return 0;
    case GbaStep::CrcPoll:
        return takeCrcPoll(target, word);
    case GbaStep::CrcWord:
        return takeCrcWord(target, word);
    case GbaStep::Finish:
        expectWord(target, word, CMD_FINISH, GbaStep::Done);
        return 0;
    case GbaStep::Done:
        failOnWord(target, word, "nothing after the last step");
        return 0;
    case GbaStep::Failed:
        break;
    }
    return 0;
}

} // namespace

std::uint32_t gbaAnswerWord(GbaTarget& target, std::uint32_t word)
{
    const std::uint32_t highHalf = takeWord(target, word);
    if (target.step == GbaStep::Failed) {
        return 0;
    }
    return (highHalf << HIGH_HALF_SHIFT) | (word & LOW_HALF);
}

void gbaTakeBlock(GbaTarget& target, const WordBlock& block)
{
    if (target.step != GbaStep::Data) {
        if (target.step != GbaStep::Failed) {
            fail(target, "block packet at step " + std::to_string(static_cast<int>(target.step)));
        }
        return;
    }
    for (std::uint32_t encrypted : block) {
        if (target.nextOffset == target.imageSize) {
            fail(target, "block word beyond the image of " + std::to_string(target.imageSize) + " bytes");
            return;
        }
        const std::uint32_t plain = decryptNext(target.cipher, encrypted, target.nextOffset);
        storeLittleEndian(target.image, target.nextOffset, plain, WORD_SIZE);
        target.nextOffset += WORD_SIZE;
    }
    if (target.nextOffset == target.imageSize) {
        const std::uint8_t handshake = handshakeValue(target.config.clientByte);
        target.cipher.crc = crcStep(target.cipher.crc, closingWord(target.config.lengthReplyByte, handshake));
        target.step = GbaStep::CrcPoll;
    }
}

GbaVerdict judgeUpload(const GbaTarget& target, const Image& sent)
{
    GbaVerdict verdict{};
    verdict.complete = target.step == GbaStep::Done;
    verdict.headerMatches = target.headerParts == HEADER_PARTS;
    for (std::uint32_t k = 0; k < HEADER_PARTS; ++k) {
        verdict.headerMatches = verdict.headerMatches && target.header[k] == headerHalfword(sent, k);
    }
    verdict.imageMatches = target.imageSize == IMAGE_SIZE && target.nextOffset == IMAGE_SIZE && target.image == sent;
    verdict.crcMatches = target.crcReceived && target.receivedCrc == target.cipher.crc;
    return verdict;
}

std::string describeUpload(const GbaTarget& target)
{
    if (target.step == GbaStep::Failed) {
        return "GBA: upload failed: " + target.fault;
    }
    if (target.step != GbaStep::Done) {
        return "GBA: upload incomplete, waiting at step " + std::to_string(static_cast<int>(target.step));
    }
    const std::string received = "GBA: image of " + std::to_string(target.imageSize) + " bytes received, ";
    if (target.receivedCrc == target.cipher.crc) {
        return received + "CRC " + hexText(target.cipher.crc, 4) + " matches";
    }
    return received + "CRC word " + wordText(target.receivedCrc) + " received, " + hexText(target.cipher.crc, 4) +
           " computed";
}
