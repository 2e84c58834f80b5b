#include "sim/device.h"

#include "protocol/control_message.h"
#include "protocol/data_packet.h"
#include "protocol/seven_bit.h"

using namespace qdlink;

namespace {

constexpr std::size_t controlLength = 13;
constexpr std::size_t numberPosition = 5;
constexpr std::size_t countPosition = 6;
constexpr std::size_t dataPosition = 7;
constexpr std::size_t subId2Position = 4;
constexpr std::size_t letterPosition = 9;


// A block's echo needs nothing but the number: F0 7E 00 07 02 nn F7.
Bytes blockEcho(std::uint8_t number)
{
    return {0xF0, 0x7E, 0x00, 0x07, 0x02, number, 0xF7};
}

// The first `length` bytes of a SysEx message, still ending in F7 so that
// the receiver takes it as a whole message of its own.
Bytes cutMessage(Bytes message, std::size_t length)
{
    if (length < message.size()) {
        message.resize(length - 1);
        message.push_back(0xF7);
    }
    return message;
}

// A status reply: byte 7 carries the code.
Bytes statusReply(unsigned char code, std::size_t length)
{
    return cutMessage({0xF0, 0x7E, 0x00, 0x07, 0x02, 0x00, 0x01, code, 0x00, 0x00, 0xF7}, length);
}

std::size_t echoMinLength(MessageKind kind)
{
    switch (kind) {
    case MessageKind::BytePacket: return byteEchoMinLength;
    case MessageKind::WordPacket: return wordEchoMinLength;
    default: return blockEchoMinLength;
    }
}

// What a busy line may carry before the echo: a foreign note, the echo of
// the packet before, and the right number in a message too short to count.
std::vector<Bytes> echoNoise(const Bytes& echo, MessageKind kind)
{
    Bytes stale = echo;
    stale[numberPosition] = static_cast<unsigned char>((echo[numberPosition] + 127) & 0x7F);
    return {Bytes{0x90, 0x3C, 0x40}, stale, cutMessage(echo, echoMinLength(kind) - 1)};
}

DeviceAnswer answerPacket(const DeviceOptions& options, const Bytes& received, MessageKind kind)
{
    const std::uint8_t number = received[numberPosition];
    const Bytes data = packetData(received);
    Bytes echo;
    if (kind == MessageKind::BytePacket) {
        echo = dataPacket(number, data);
    } else if (kind == MessageKind::WordPacket) {
        const std::uint32_t word = wordFromBytes(data, 0);
        echo = dataPacket(number, wordBytes(options.wordAnswer ? options.wordAnswer(word) : word));
    } else {
        if (options.takeBlock) {
            WordBlock words{};
            for (std::size_t i = 0; i < words.size(); ++i) {
                words[i] = wordFromBytes(data, 4 * i);
            }
            options.takeBlock(words);
        }
        echo = blockEcho(number);
    }
    // A block's echo is already as short as its number allows.
    if (options.shortestEchoes && kind != MessageKind::BlockPacket) {
        echo = cutMessage(echo, echoMinLength(kind));
    }
    DeviceAnswer answer;
    if (options.noisyEchoes) {
        answer.replies = echoNoise(echo, kind);
    }
    answer.replies.push_back(echo);
    return answer;
}

DeviceAnswer answerControl(const DeviceOptions& options, const Bytes& received)
{
    const unsigned char subId2 = received[subId2Position];
    const unsigned char letter = received[letterPosition];
    DeviceAnswer answer;
    if (letter == 'b') {
        if (subId2 == controlSubIdReceive) {
            answer.replies.push_back(
                statusReply(static_cast<unsigned char>(options.bankReplyCode), options.bankReplyLength));
            answer.startBank = true;
        }
        return answer; // the boot request is not answered
    }
    unsigned char code = midiReceiveConfirmed;
    if (subId2 == controlSubIdSwitch) {
        code = letter == 's' || letter == 'S' ? syncConfirmed : midiConfirmed;
    }
    if (options.switchReplyCode >= 0) {
        code = static_cast<unsigned char>(options.switchReplyCode);
    }
    answer.replies.push_back(statusReply(code, options.switchReplyLength));
    return answer;
}

} // namespace

MessageKind messageKind(const Bytes& m)
{
    if (m.size() == controlLength && m[0] == 0xF0 && m[1] == 0x7E && m[2] == 0x4E && m[3] == 0x07 &&
        m[6] == 'Q' && m[7] == 'U' && m[8] == 'I') {
        return MessageKind::Control;
    }
    if (m.size() < 9 || m[0] != 0xF0 || m[1] != 0x7E || m[2] != 0x00 || m[3] != 0x07 || m[4] != 0x02 ||
        m.size() != std::size_t{m[countPosition]} + 1 + 9) {
        return MessageKind::Other;
    }
    switch (m[countPosition] + 1) {
    case 2: return MessageKind::BytePacket;
    case 5: return MessageKind::WordPacket;
    case 19: return MessageKind::BlockPacket;
    default: return MessageKind::Other;
    }
}

Bytes packetData(const Bytes& packet)
{
    return decodeSevenBit(packet, dataPosition, std::size_t{packet[countPosition]} + 1);
}

DeviceAnswer answerMessage(const DeviceOptions& options, const Bytes& received)
{
    const MessageKind kind = messageKind(received);
    switch (kind) {
    case MessageKind::Control: return answerControl(options, received);
    case MessageKind::Other: return {};
    default: return answerPacket(options, received, kind);
    }
}

Bytes bankByteMessage(std::uint8_t number, std::uint8_t value)
{
    return dataPacket(number, {value});
}

Bytes shortBankMessage(std::uint8_t number)
{
    return cutMessage(bankByteMessage(number, 0), 8);
}

void attachGbaTarget(DeviceOptions& options, GbaTarget& target)
{
    options.wordAnswer = [&target](std::uint32_t word) { return gbaAnswerWord(target, word); };
    options.takeBlock = [&target](const WordBlock& block) { gbaTakeBlock(target, block); };
}
