// --list: the ports of both directions as the port dialogue would number
// them, the one the program opens without asking marked. No port is opened
// and nothing is sent.
#pragma once

namespace qdlink {

// Exit status 0 when there is a port, 1 when there is none at all or the
// MIDI library fails.
int listPorts();

} // namespace qdlink
