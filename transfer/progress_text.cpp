#include "transfer/progress_text.h"

namespace qdlink {

namespace {

std::string kib(std::uint32_t bytes)
{
    return std::to_string(bytes / bytesPerKib);
}

} // namespace

std::string sentText(std::uint32_t sentBytes, std::uint32_t totalBytes)
{
    return kib(sentBytes) + "k of " + kib(totalBytes) + "k sent";
}

std::string savedText(std::uint32_t savedBytes)
{
    return kib(savedBytes) + "k saved";
}

} // namespace qdlink
