// Whole MIDI messages out of a stream of bytes, as a raw MIDI device or a
// sequencer's SysEx chunks deliver them: SysEx from F0 to F7 however it was
// split, channel and system common messages by their length (running status
// included), real-time bytes on their own, even in the middle of a SysEx.
#pragma once

#include <cstddef>
#include <vector>

namespace sim {

struct MessageAssembler {
    std::vector<unsigned char> message; // the message begun so far
    std::size_t expected = 0;           // its whole length; 0 for a SysEx, which ends in F7
    unsigned char runningStatus = 0;    // status byte that data bytes without one belong to
};

// Takes one byte and appends every message that it finishes to `complete`.
// A SysEx cut short by another status byte is handed out as far as it came,
// so that nothing received goes unseen; data bytes that belong to no message
// are dropped.
void assembleByte(MessageAssembler& assembler, unsigned char byte,
                  std::vector<std::vector<unsigned char>>& complete);

} // namespace sim
