// The six mode jobs: switch the handheld's link mode and report whether the
// handheld confirmed it.
#pragma once

#include <cstdint>

namespace qdlink {

// GetMidiPermanent stays the last: the mode table has one row per value.
enum class ModeRow { Sync, SyncPermanent, Midi, MidiPermanent, GetMidi, GetMidiPermanent };

// The delay byte is used by the two MIDI rows only.
void switchMode(ModeRow row, std::uint8_t delay);

} // namespace qdlink
