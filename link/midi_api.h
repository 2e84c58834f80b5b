// The RtMidi back end of both port objects: the build's default, which the
// environment variable QDLINK_MIDI_API overrides at run time.
#pragma once

#include <RtMidi.h>

#include <optional>
#include <string>
#include <vector>

namespace qdlink {

constexpr char midiApiVariable[] = "QDLINK_MIDI_API";

// The back end fixed when the program was built; RtMidi::UNSPECIFIED stands
// for RtMidi's own choice.
RtMidi::Api builtMidiApi();

// The compiled back end with RtMidi's short name ("alsa", "jack", "winmm",
// "core"), in any case; nothing for a name that no compiled back end has.
std::optional<RtMidi::Api> compiledMidiApiNamed(const std::string& name);

// This run's back end: the one QDLINK_MIDI_API names when it is set and not
// empty, else the build's. Nothing when the variable names no compiled back
// end.
std::optional<RtMidi::Api> midiApi();

// The back ends to try in turn: the chosen one alone, or, for RtMidi's own
// choice, every compiled back end in RtMidi's order.
std::vector<RtMidi::Api> midiApisToTry(RtMidi::Api chosen);

// The short names of the compiled back ends, separated by ", ".
std::string compiledMidiApiNames();

// The build's default in words: a short name, or "the first that works".
std::string defaultMidiApiText();

} // namespace qdlink
