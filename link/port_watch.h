// Whether the two opened ports are still there. An unplugged USB interface,
// the end of the program that offered a port or a stopped MIDI server takes
// a port away while it is open, and the library says nothing of it: sends go
// nowhere and no answer ever comes. So the waits ask now and then whether
// each opened port is still listed, and a job whose port went ends as a
// failure instead of waiting for ever or taking the silence for the end of
// a bank.
#pragma once

#include "link/choose_port.h"

#include <chrono>
#include <string>
#include <vector>

namespace qdlink {

// Thrown by a check that found an opened port gone; it unwinds the job to
// the front end, which writes `line` on standard error and ends the run as a
// failed job. `line` names the port, e.g. "the MIDI input port quindrel:out
// is gone".
struct PortGone {
    std::string line;
};

// Four checks a second: a port that went ends the wait within half a second,
// and the check (a listing of each direction's ports, about 0.3 ms on JACK)
// costs the transfer about a thousandth of its time.
constexpr std::chrono::milliseconds portCheckInterval{250};

// Remembers the name under which the opened port of the direction is listed;
// called when it is opened.
void rememberOpenedPort(Direction direction, const std::string& name);

// Throws PortGone when an opened port is no longer listed by its object, or
// when the MIDI server that carried the ports has stopped.
void checkOpenedPorts();

// The same, at most once per portCheckInterval; between two checks it
// returns at once.
void checkOpenedPortsNowAndThen();

// True when `opened` is among `listed`. RtMidi's Windows names end with the
// device's number (" 2"), which changes when a device listed before it goes
// away; a name that ends in a space and digits is compared without them.
bool stillListed(const std::vector<std::string>& listed, const std::string& opened);

} // namespace qdlink
