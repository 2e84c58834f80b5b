#include "transfer/payload.h"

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
