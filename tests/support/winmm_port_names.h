// The names under which the Windows program, run under Wine, lists ports of
// the ALSA sequencer. Wine's winealsa.drv makes every sequencer port a
// Windows MIDI device named "client - port" (the port's name alone when that
// is too long), numbered in the order of the clients and their ports, one
// list for readable and one for writable ports; RtMidi adds the device's
// number: "quindrel - out 0".
#pragma once

#include <string>

// The WinMM name of the sequencer port that RtMidi's ALSA back end lists as
// `sequencerName` ("quindrel:out 128:1"); empty when there is no such port.
std::string winmmPortName(const std::string& sequencerName);
