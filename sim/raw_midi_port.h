// The far side of a raw MIDI device such as snd-virmidi's /dev/snd/midiC0D0:
// what a program sends to the device's sequencer port ("VirMIDI 0-0")
// arrives here as bytes, as it would leave a USB MIDI interface on its cable,
// and the bytes written here come out of that port, split and joined into
// sequencer events by the kernel. A thread of its own reads the bytes and
// hands over whole messages.
#pragma once

#include "sim/sequencer_ports.h"

#include <string>
#include <vector>

struct RawMidiPort;

// Opens the device and starts reading. With `cablePace` every byte written
// takes as long as on a 31250-baud cable. Returns null, with the reason in
// `error`, when the device cannot be opened.
RawMidiPort* openRawMidiPort(const std::string& device, bool cablePace, MessageHandler handler, void* context,
                             std::string& error);

// Writes one message. Safe from any thread.
void sendRawMidiMessage(RawMidiPort* port, const std::vector<unsigned char>& message);

// The name under which RtMidi lists the device's sequencer port, e.g.
// "Virtual Raw MIDI 0-0:VirMIDI 0-0 16:0"; empty when it has none.
std::string rawMidiPortName(const RawMidiPort* port);

// Stops reading and closes the device.
void closeRawMidiPort(RawMidiPort* port);
