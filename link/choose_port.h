// Which port of a direction the program opens: the ports it offers (all but
// its own), the one it takes without asking, and the opening of the port.
// The console side, with the prompt, is cli/port_prompt.
#pragma once

#include <RtMidi.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qdlink {

// True when the name begins with the eight letters "quindrel", exactly.
bool isDevicePortName(const std::string& name);

enum class Direction { Input, Output };

Direction directionOf(RtMidi* port);

// A port the program offers: its number at the prompt is its place in the
// list of offered ports; `number` is the library's.
struct OfferedPort {
    unsigned int number;
    std::string name;
};

// True for the ports of this program's own clients, "RtMidi Input Client"
// and "RtMidi Output Client": on JACK and on the ALSA sequencer the output
// list holds the program's own input port once it is open.
bool isOwnPortName(const std::string& name);

// True when the name contains the text, letters compared in any case.
bool containsIgnoringCase(const std::string& name, const std::string& text);

// The ports of the object's direction, in the library's order, without the
// program's own.
std::vector<OfferedPort> offeredPorts(RtMidi* port);

enum class ChoiceRule {
    NoPort,        // the direction offers no port
    Variable,      // the first port whose name contains QDLINK_PORT's value
    NoMatch,       // QDLINK_PORT is set and no port's name contains it
    DeviceName,    // the last port whose name begins with "quindrel"
    OnlyPort,      // the only port offered
    Ask,           // several ports and none of the rules above: the prompt
};

struct PortSelection {
    std::vector<OfferedPort> ports;
    ChoiceRule rule;
    std::size_t chosen; // place in `ports`; meaningful for Variable, DeviceName, OnlyPort
};

constexpr char portVariable[] = "QDLINK_PORT";

// Decides among the offered ports. `wanted` is QDLINK_PORT's value, empty
// when the variable is unset or empty.
PortSelection choosePortAmong(std::vector<OfferedPort> ports, const std::string& wanted);

// Opens the offered port under the port name "RtMidi".
void openOfferedPort(RtMidi* port, const OfferedPort& offered);

} // namespace qdlink
