// What MIDI allows inside a SysEx message: between the start byte F0 and the
// end byte F7 only data bytes, below 0x80. A byte of 0x80 or more there is a
// status byte: a cable's receiver ends the message at it, and the ALSA
// sequencer sends 0xFF on its own as a System Reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdlink {

constexpr bool isDataByte(std::uint8_t byte)
{
    return byte < 0x80;
}

// A byte as messages show it: "0x2C".
std::string hexByte(std::uint8_t byte);

// The position of the first byte after a SysEx message's start byte that is
// not a data byte, other than the end byte F7 as its last byte; none when
// there is none, and for a message that is not SysEx (it does not begin with
// F0).
std::optional<std::size_t> statusByteInsideSysex(const std::vector<unsigned char>& message);

} // namespace qdlink
