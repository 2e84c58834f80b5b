#include "transfer/payload.h"

#include "link/cancel.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace qdlink {

std::array<std::uint8_t, payloadCapacity> payload{};
std::uint32_t payloadSize = 0; // set by each load, and by the upload to the whole buffer

namespace {

// The first bytes by which the files that quindrel takes are told apart.
constexpr std::uint8_t gameBoyRomFirstByte = 0xC9;
constexpr std::uint8_t gbaRomFirstByte = 0x2E;
constexpr std::uint8_t bank2xFirstByte = 0x24;
constexpr std::uint8_t bank16FirstByte = 0xAB;

} // namespace

PayloadLoad loadPayload(const char* fileName, int& systemError)
{
    systemError = 0;
    // An empty name is no name.
    if (fileName == nullptr || *fileName == '\0') {
        return PayloadLoad::NotFound;
    }
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        systemError = errno;
        // A pipe that nobody writes blocks the open until the user cancels.
        stopIfCancelled();
        return PayloadLoad::NotFound;
    }
    const std::size_t read = std::fread(payload.data(), 1, payloadCapacity, file);
    const bool longer = read == payloadCapacity && std::fgetc(file) != EOF;
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        systemError = readError;
        stopIfCancelled();
        return PayloadLoad::Unreadable;
    }
    if (longer) {
        return PayloadLoad::TooLarge;
    }
    payloadSize = static_cast<std::uint32_t>(read);
    return PayloadLoad::Loaded;
}

PayloadKind payloadKindOf(std::uint8_t firstByte)
{
    switch (firstByte) {
    case gameBoyRomFirstByte:
        return PayloadKind::GameBoyRom;
    case gbaRomFirstByte:
        return PayloadKind::GbaRom;
    case bank2xFirstByte:
        return PayloadKind::Bank2x;
    case bank16FirstByte:
        return PayloadKind::Bank16;
    default:
        return PayloadKind::OtherFile;
    }
}

} // namespace qdlink
