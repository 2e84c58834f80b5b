// The loaded file: one buffer for the whole run, filled by the send command,
// its size, and its kind.
#pragma once

#include <array>
#include <cstdint>

namespace qdlink {

constexpr std::uint32_t payloadCapacity = 262144;

// All zero at start; the send command loads one file into it from index 0.
extern std::array<std::uint8_t, payloadCapacity> payload;
// Count of valid bytes in payload.
extern std::uint32_t payloadSize;

enum class PayloadLoad { Loaded, NotFound, TooLarge, Unreadable };

// Reads the whole file into payload and sets payloadSize. A file that does
// not fit is refused rather than cut, since a truncated ROM or bank would be
// written to the handheld; payloadSize stays as it was unless the file was
// loaded. A null name is NotFound. For a file that could not be opened or
// read, systemError is the system's error (errno), else 0. Unwinds by
// Cancelled when the user cancelled an open or read that blocked (a pipe
// that nobody writes).
PayloadLoad loadPayload(const char* fileName, int& systemError);

// The kind of the loaded file, decided by its first byte alone.
enum class PayloadKind { GameBoyRom, GbaRom, Bank2x, Bank16, OtherFile };

PayloadKind payloadKindOf(std::uint8_t firstByte);

} // namespace qdlink
