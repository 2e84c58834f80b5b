// The figures of the transfers' progress and closing lines, in whole KiB.
#pragma once

#include <cstdint>
#include <string>

namespace qdlink {

// The figures count whole KiB, and each transfer writes its progress line
// once per KiB, which keeps the console out of the transfer's way.
constexpr std::uint32_t bytesPerKib = 1024;

// "Nk of Mk sent" with N = sentBytes / 1024 and M = totalBytes / 1024.
std::string sentText(std::uint32_t sentBytes, std::uint32_t totalBytes);

// "Nk saved" with N = savedBytes / 1024.
std::string savedText(std::uint32_t savedBytes);

} // namespace qdlink
