#include "cli/port_list.h"

#include "cli/port_prompt.h"
#include "link/midi_api.h"
#include "link/midi_link.h"

#include <iostream>

namespace qdlink {

namespace {

constexpr int exitSomePort = 0;
constexpr int exitNoPort = 1;

bool marked(const PortChoice& choice, std::size_t i)
{
    const bool automatic = choice.rule == ChoiceRule::Variable || choice.rule == ChoiceRule::DeviceName ||
                           choice.rule == ChoiceRule::OnlyPort;
    return automatic && choice.chosen == i;
}

// Writes the direction's lines; returns the number of ports listed and sets
// anyMarked when one of them is marked.
std::size_t listDirection(RtMidi* port, bool& anyMarked)
{
    const Direction direction = directionOf(port);
    const PortChoice choice = findPort(port);
    if (choice.rule == ChoiceRule::NoPort) {
        std::cout << textsOf(direction).noPorts << '\n' << std::flush;
    }
    if (choice.rule == ChoiceRule::NoMatch) {
        std::cerr << noMatchLine(direction, wantedPortName(), choice.ports) << '\n';
    }
    for (std::size_t i = 0; i < choice.ports.size(); ++i) {
        // The list line of the prompt with its first blank as the mark.
        std::string line = portListLine(direction, i, choice.ports[i].name);
        if (marked(choice, i)) {
            line[0] = '*';
            anyMarked = true;
        }
        std::cout << line << '\n' << std::flush;
    }
    return choice.ports.size();
}

} // namespace

int listPorts()
{
    try {
        createPorts(*midiApi());
        bool anyMarked = false;
        const std::size_t inputCount = listDirection(midiIn, anyMarked);
        const std::size_t outputCount = listDirection(midiOut, anyMarked);
        if (anyMarked) {
            std::cout << "(* opened without asking)\n" << std::flush;
        }
        const bool anyPort = inputCount + outputCount > 0;
        deletePorts();
        return anyPort ? exitSomePort : exitNoPort;
    } catch (RtMidiError&) {
        std::cerr << "the MIDI library failed (its message is above); no port can be listed\n";
        deletePorts();
        return exitNoPort;
    }
}

} // namespace qdlink
