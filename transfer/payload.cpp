#include "transfer/payload.h"

#include <cstddef>
#include <cstdio>
#include <sys/stat.h>

namespace qdlink {

std::array<std::uint8_t, payloadCapacity> payload{};
std::uint32_t payloadSize = 0; // set by each load, and by the upload to the whole buffer

PayloadLoad loadPayload(const char* fileName)
{
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "rb") : nullptr;
    if (file == nullptr) {
        // A directory opens on Linux and then cannot be read; Windows does
        // not open it at all. Either way it is there but cannot be read.
        struct stat status {};
        const bool directory = fileName != nullptr && stat(fileName, &status) == 0 && S_ISDIR(status.st_mode);
        return directory ? PayloadLoad::Unreadable : PayloadLoad::NotFound;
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
