// The back end fixed when the program was built, alone in its file: the
// build compiles it once for the program and once, with RtMidi's own choice,
// for the test that runs the program as the Debian package builds it.
#include "link/midi_api.h"

namespace qdlink {

RtMidi::Api builtMidiApi()
{
    return QDLINK_MIDI_API;
}

} // namespace qdlink
