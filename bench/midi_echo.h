// The least a far end can do: send every SysEx message straight back. The
// benchmark's floor, timed on the same back end as the simulated handheld:
// RtMidi's own virtual ports on JACK and on the ALSA sequencer, or a plain
// read and write on the far side of a raw MIDI device.
#pragma once

#include "sim/handheld.h"
#include "tests/support/test_back_end.h"

struct MidiEcho;

// Starts the echo; raises RtMidiError or std::runtime_error when its ports
// cannot be opened.
MidiEcho* startMidiEcho(const TestBackEnd& backEnd);

// The names of its ports as a program's RtMidi lists them, or their first
// part (RtMidi's ALSA names end in numbers that the system gives).
HandheldPortNames midiEchoPortNames(const MidiEcho* echo);

void stopMidiEcho(MidiEcho* echo);
