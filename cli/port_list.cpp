/*
 * Lists the MIDI ports without opening one, by the same findPort decision that the port dialogue
 * uses. listPorts creates the port objects, lists inputs and then outputs, and deletes the objects
 * on both the normal and the failure path. The two listings share anyMarked, which decides whether
 * the legend for the mark is printed.
 */
#include "cli/port_list.h"

#include "cli/port_prompt.h"
#include "common/exit_status.h"
#include "link/midi_api.h"
#include "link/midi_link.h"

#include "transfer/console_output.h"

namespace qdlink {

namespace {

bool marked(const PortSelection& choice, std::size_t i)
{
    // Under the other rules the dialogue asks or opens nothing, so `chosen` names no automatic
    // port.
    const bool automatic = choice.rule == ChoiceRule::Variable || choice.rule == ChoiceRule::DeviceName ||
                           choice.rule == ChoiceRule::OnlyPort;
    return automatic && choice.chosen == i;
}

// Writes the direction's lines; returns the number of ports listed and sets
// anyMarked when one of them is marked.
std::size_t listDirection(RtMidi* port, bool& anyMarked)
{
    const Direction direction = directionOf(port);
    const PortSelection choice = findPort(port);
    if (choice.rule == ChoiceRule::NoPort) {
        writeLine(textsOf(direction).noPorts);
    }
    // The complaint goes to standard error, and the loop below still lists the ports on standard
    // output.
    if (choice.rule == ChoiceRule::NoMatch) {
        writeErrorLine(noMatchLine(direction, wantedPortName(), choice.ports));
    }
    for (std::size_t i = 0; i < choice.ports.size(); ++i) {
        // The list line of the prompt with its first blank as the mark.
        std::string line = portListLine(direction, i, choice.ports[i].name);
        if (marked(choice, i)) {
            // The entry texts start with two blanks, so "  Input port #0" becomes "* Input port
            // #0" and the columns stay aligned.
            line[0] = '*';
            anyMarked = true;
        }
        writeLine(line);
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
            writeLine("(* opened without asking)");
        }
        // A single direction is enough: no inputs and one output still count as success.
        const bool anyPort = inputCount + outputCount > 0;
        deletePorts();
        return anyPort ? exitSucceeded : exitFailed;
    } catch (RtMidiError&) {
        writeErrorLine("the MIDI library failed (its message is above); no port can be listed");
        deletePorts();
        return exitFailed;
    }
}

} // namespace qdlink
