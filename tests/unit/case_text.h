// How the cases of a table of tests read in the test's name and in a
// failure's message: bytes as messages show them ("0xF0 0x7E"), words in
// hex. Without these GoogleTest shows a case as its raw memory, pointers
// and padding included.
#pragma once

#include "link/input_queue.h"
#include "link/sysex_data.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

inline void printBytes(const std::vector<unsigned char>& bytes, std::ostream* os)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        *os << (i == 0 ? "" : " ") << qdlink::hexByte(bytes[i]);
    }
    if (bytes.empty()) {
        *os << "no bytes";
    }
}

inline void printWord(std::uint32_t word, std::ostream* os)
{
    const std::ios_base::fmtflags flags = os->flags();
    *os << "0x" << std::hex << std::uppercase << word;
    os->flags(flags);
}

namespace qdlink {

// Losses at a place, as the queue gives them, compared and shown whole.
inline bool operator==(const LostMessages& a, const LostMessages& b)
{
    return a.where == b.where && a.count == b.count;
}

inline void PrintTo(const LostMessages& lost, std::ostream* os)
{
    *os << "{\"" << lost.where << "\", "
        << (lost.count == unknownLossCount ? std::string("unknown") : std::to_string(lost.count)) << "}";
}

} // namespace qdlink
