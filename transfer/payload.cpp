#include "transfer/payload.h"

#include <cstddef>
#include <cstdio>

namespace qdlink {

std::array<std::uint8_t, payloadCapacity> payload{};
std::uint32_t payloadSize = 0; // set by each load, and by the upload to the whole buffer

PayloadLoad loadPayload(const char* fileName)
{
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        return PayloadLoad::NotFound;
    }
    const std::size_t read = std::fread(payload.data(), 1, payloadCapacity, file);
    const bool longer = read == payloadCapacity && std::fgetc(file) != EOF;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return PayloadLoad::Unreadable;
    }
    if (longer) {
        return PayloadLoad::TooLarge;
    }
    payloadSize = static_cast<std::uint32_t>(read);
    return PayloadLoad::Loaded;
}

} // namespace qdlink
