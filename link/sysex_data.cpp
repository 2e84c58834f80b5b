#include "link/sysex_data.h"

#include <cstdio>

namespace qdlink {

namespace {

constexpr unsigned char sysexStartByte = 0xF0;
constexpr unsigned char sysexEndByte = 0xF7;

} // namespace

std::string hexByte(std::uint8_t byte)
{
    char digits[5];
    std::snprintf(digits, sizeof digits, "0x%02X", static_cast<unsigned int>(byte));
    return digits;
}

std::optional<std::size_t> statusByteInsideSysex(const std::vector<unsigned char>& message)
{
    if (message.empty() || message.front() != sysexStartByte) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < message.size(); ++i) {
        const bool endByte = i + 1 == message.size() && message[i] == sysexEndByte;
        if (!isDataByte(message[i]) && !endByte) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace qdlink
