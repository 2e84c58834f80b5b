// The MIDI cable between the handheld and its interface, one line in each
// direction, on a transport's clock in microseconds: a message goes on a
// line once the line is free and arrives byte by byte.
#pragma once

#include <cstddef>

namespace sim {

// A MIDI cable sends each byte as 10 bits (start, eight data, stop) at 31250 baud.
constexpr double cableMicrosecondsPerByte = 320;

struct CableLine {
    double microsecondsPerByte = 0; // 0: a line as fast as the transport
    double freeAt = 0;              // when the last byte put on it so far has arrived
};

// When a message offered at `offered` begins on the line.
double lineStart(const CableLine& line, double offered);

// When the first `count` bytes of a message begun at `start` have arrived.
double bytesArrived(const CableLine& line, double start, std::size_t count);

// How many of a message's `size` bytes, begun at `start`, have arrived by `now`.
std::size_t bytesArrivedBy(const CableLine& line, double start, std::size_t size, double now);

// Puts a message of `size` bytes on the line at `offered`; returns when its
// last byte has arrived, and the line is busy until then.
double carry(CableLine& line, double offered, std::size_t size);

} // namespace sim
