// The RtMidi back end of both port objects, fixed when the program is built.
#pragma once

#include <RtMidi.h>

namespace qdlink {

RtMidi::Api midiApi();

} // namespace qdlink
