#include "link/midi_api.h"

RtMidi::Api midiApi()
{
    return QDLINK_MIDI_API;
}
