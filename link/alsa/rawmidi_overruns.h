// Below the ALSA sequencer, the driver of a MIDI interface (a USB MIDI
// interface, a sound card's MIDI port) puts what comes in from the cable into
// the input buffer of its raw MIDI device, 4096 bytes, which the sequencer's
// client for the card empties on a kernel work queue. When that reader comes
// late (a busy machine, a burst from a device on USB) the buffer overflows
// and the driver drops the bytes that do not fit: whole messages, the tail of
// the bank, or bytes from inside a message, which the sequencer then
// delivers shortened. No client of the sequencer is told; the kernel only
// counts the dropped bytes, as "Overruns" in /proc/asound/cardC/midiD while
// the device is open. So the program reads that count for the input port it
// opened, and a count that grew is messages lost "in the MIDI interface's
// driver": a receive that ended on its silence is then not taken for the
// whole bank.
#pragma once

#include "link/input_queue.h"

#include <optional>
#include <string>

namespace qdlink {

// The text that completes "messages were lost ..." for these losses.
extern const char* const inInterfaceDriver;

// A port's address on the ALSA sequencer.
struct SequencerAddress {
    int client;
    int port;
};

// The address at the end of a port's name as RtMidi lists ALSA's ports:
// "USB MIDI Interface:USB MIDI Interface MIDI 1 20:0" is client 20, port 0.
// Nothing when the name does not end so.
std::optional<SequencerAddress> listedSequencerAddress(const std::string& listedName);

// The raw MIDI device and its input behind a port of a card's sequencer
// client: the kernel numbers those ports 32 to a device, one for each of
// its inputs and outputs (sound/core/seq/seq_midi.c).
struct RawMidiInput {
    int device;
    int subdevice;
};
RawMidiInput rawMidiInputOfPort(int port);

// The count of bytes that the input `subdevice` dropped, from the text of
// /proc/asound/cardC/midiD. Nothing when the text has none for it: the
// input is not open.
std::optional<unsigned long> inputOverruns(const std::string& procText, int subdevice);

// Starts the watch for the input port of that listed name when the port is
// one of a sound card's raw MIDI devices; otherwise, and in a build without
// ALSA, nothing is watched. Called once the port is open, when the count
// has begun.
void watchRawMidiOverruns(const std::string& listedName);

// Counts the bytes dropped since the last look, if any, as messages lost
// (how many, the system does not say) in `queue`. Looks at most every 50 ms
// unless `now`. On the program's thread.
void noteRawMidiOverruns(InputQueue& queue, bool now);

// Ends the watch, before the input port closes.
void endRawMidiOverrunWatch();

} // namespace qdlink
