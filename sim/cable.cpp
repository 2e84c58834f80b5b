/*
 * Computes when messages begin and arrive on a line; only carry changes the line, by moving
 * freeAt.
 */
#include "sim/cable.h"

#include <algorithm>
#include <cmath>

namespace sim {

double lineStart(const CableLine& line, double offered)
{
    return std::max(offered, line.freeAt);
}

double bytesArrived(const CableLine& line, double start, std::size_t count)
{
    return start + line.microsecondsPerByte * static_cast<double>(count);
}

std::size_t bytesArrivedBy(const CableLine& line, double start, std::size_t size, double now)
{
    if (now < start) {
        return 0;
    }
    // Also keeps the division below from dividing by zero.
    if (line.microsecondsPerByte <= 0) {
        return size;
    }
    // Only whole bytes count: 1000 us after the start, 1000 / 320 gives 3.
    const double count = std::floor((now - start) / line.microsecondsPerByte);
    return count >= static_cast<double>(size) ? size : static_cast<std::size_t>(count);
}

double carry(CableLine& line, double offered, std::size_t size)
{
    line.freeAt = bytesArrived(line, lineStart(line, offered), size);
    return line.freeAt;
}

} // namespace sim
