// Choice and opening of one port of a direction: the handheld's interface by
// name, the only port there is, or the one the user picks at the prompt.
#pragma once

#include <RtMidi.h>

#include <string>

namespace qdlink {

// True when the name begins with the eight letters "quindrel", exactly.
bool isDevicePortName(const std::string& name);

// Opens one port of the object's direction and confirms it on the console.
// Returns false when the direction has no port at all, or when standard input
// ends before a valid port number was typed. Library failures are not caught.
bool choosePort(RtMidi* port);

} // namespace qdlink
