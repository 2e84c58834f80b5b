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

// How a kind of file goes to the handheld.
enum class SendMethod {
    PacedStream,  // one byte packet per byte, with pauses between them
    BankStream,   // one byte packet per byte, as fast as the echoes come
    GbaMultiboot, // the Game Boy Advance's multiboot upload
};

struct FileKind {
    PayloadKind kind;
    std::uint8_t firstByte;
    const char* name; // as --help and the man page give it
    SendMethod method;
};

// The kinds of file that quindrel takes, told apart by their first byte: the
// one table that the send command, the reference and the benchmark read.
inline constexpr FileKind fileKinds[] = {
    {PayloadKind::GameBoyRom, 0xC9, "Game Boy ROM image", SendMethod::PacedStream},
    {PayloadKind::GbaRom, 0x2E, "Game Boy Advance ROM image (multiboot upload)", SendMethod::GbaMultiboot},
    {PayloadKind::Bank2x, 0x24, "song bank of quindrel 2.x", SendMethod::BankStream},
    {PayloadKind::Bank16, 0xAB, "song bank of quindrel 1.6", SendMethod::PacedStream},
};
// A file whose first byte is none of the above; its firstByte is unused.
inline constexpr FileKind otherFileKind{PayloadKind::OtherFile, 0x00, "any other file, sent as it is",
                                        SendMethod::PacedStream};

constexpr const FileKind& fileKindOf(std::uint8_t firstByte)
{
    for (const FileKind& kind : fileKinds) {
        if (kind.firstByte == firstByte) {
            return kind;
        }
    }
    return otherFileKind;
}

constexpr PayloadKind payloadKindOf(std::uint8_t firstByte)
{
    return fileKindOf(firstByte).kind;
}

} // namespace qdlink
