#include "link/midi_api.h"

namespace qdlink {

RtMidi::Api midiApi()
{
    return QDLINK_MIDI_API;
}

} // namespace qdlink
