#include "cli/port_prompt.h"

#include "os/cancel.h"
#include "transfer/console_output.h"

#include <cstdlib>
#include <iostream>
#include <limits>

namespace qdlink {

namespace {

constexpr DirectionTexts inputTexts{"No input ports available!", "  Input port #", " opened for input"};
constexpr DirectionTexts outputTexts{"No output ports available!", "  Output port #", " opened for output"};

void discardRestOfLine()
{
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// Asks until a number below portCount is typed; false when standard input ends.
bool askPortNumber(std::size_t portCount, std::size_t& chosen)
{
    for (;;) {
        writeText("\nPlease choose a port number: ");
        unsigned int answer = 0;
        if (std::cin >> answer) {
            if (answer < portCount) {
                discardRestOfLine();
                std::cin.clear();
                chosen = answer;
                return true;
            }
            continue;
        }
        if (std::cin.eof()) {
            return false;
        }
        // Not a number: drop the rest of the answer's line and ask again.
        std::cin.clear();
        discardRestOfLine();
    }
}

} // namespace

std::string wantedPortName()
{
    const char* value = std::getenv(portVariable);
    return value != nullptr ? value : "";
}

PortSelection findPort(RtMidi* port)
{
    return choosePortAmong(offeredPorts(port), wantedPortName());
}

const DirectionTexts& textsOf(Direction direction)
{
    return direction == Direction::Input ? inputTexts : outputTexts;
}

std::string portListLine(Direction direction, std::size_t shownNumber, const std::string& name)
{
    return textsOf(direction).listEntry + std::to_string(shownNumber) + ": " + name;
}

std::string noMatchLine(Direction direction, const std::string& wanted, const std::vector<OfferedPort>& ports)
{
    std::string line = std::string(portVariable) + "=" + wanted + " matches no " +
                       (direction == Direction::Input ? "input" : "output") + " port; the ports are:";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        line += (i == 0 ? " \"" : ", \"") + ports[i].name + "\"";
    }
    return line;
}

bool choosePort(RtMidi* port)
{
    const Direction direction = directionOf(port);
    const DirectionTexts& texts = textsOf(direction);

    writeText("\n");
    PortSelection choice = findPort(port);
    switch (choice.rule) {
    case ChoiceRule::NoPort:
        writeLine(texts.noPorts);
        return false;
    case ChoiceRule::NoMatch:
        writeErrorLine(noMatchLine(direction, wantedPortName(), choice.ports));
        return false;
    case ChoiceRule::Ask:
        for (std::size_t i = 0; i < choice.ports.size(); ++i) {
            writeLine(portListLine(direction, i, choice.ports[i].name));
        }
        if (!askPortNumber(choice.ports.size(), choice.chosen)) {
            // A cancel ends the input too, and says so itself.
            if (!cancelRequested()) {
                writeErrorLine(std::string("end of input at the port prompt: no ") +
                               (direction == Direction::Input ? "input" : "output") + " port was chosen");
            }
            return false;
        }
        break;
    case ChoiceRule::Variable:
    case ChoiceRule::DeviceName:
    case ChoiceRule::OnlyPort:
        break;
    }

    const OfferedPort& chosen = choice.ports[choice.chosen];
    openOfferedPort(port, chosen);
    writeLine(chosen.name + texts.opened);
    return true;
}

} // namespace qdlink
