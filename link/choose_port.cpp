#include "link/choose_port.h"

#include <iostream>
#include <limits>

namespace qdlink {

namespace {

constexpr char devicePortPrefix[] = "quindrel";
constexpr char openPortName[] = "RtMidi";

struct DirectionTexts {
    const char* noPorts;
    const char* listEntry;
    const char* opened;
};

constexpr DirectionTexts inputTexts{"No input ports available!", "  Input port #", " opened for input"};
constexpr DirectionTexts outputTexts{"No output ports available!", "  Output port #", " opened for output"};

void discardRestOfLine()
{
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// Asks until a number below portCount is typed; false when standard input ends.
bool askPortNumber(unsigned int portCount, unsigned int& chosen)
{
    for (;;) {
        std::cout << "\nPlease choose a port number: " << std::flush;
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

bool isDevicePortName(const std::string& name)
{
    return name.compare(0, sizeof devicePortPrefix - 1, devicePortPrefix) == 0;
}

bool choosePort(RtMidi* port)
{
    const DirectionTexts& texts = dynamic_cast<RtMidiIn*>(port) != nullptr ? inputTexts : outputTexts;

    std::cout << '\n' << std::flush;
    const unsigned int portCount = port->getPortCount();
    if (portCount == 0) {
        std::cout << texts.noPorts << '\n' << std::flush;
        return false;
    }

    unsigned int chosen = 0;
    if (portCount > 1) {
        // With several ports whose names begin with "quindrel", the last
        // one in the list is opened.
        bool matched = false;
        for (unsigned int i = 0; i < portCount; ++i) {
            if (isDevicePortName(port->getPortName(i))) {
                chosen = i;
                matched = true;
            }
        }
        if (!matched) {
            for (unsigned int i = 0; i < portCount; ++i) {
                std::cout << texts.listEntry << i << ": " << port->getPortName(i) << '\n';
            }
            if (!askPortNumber(portCount, chosen)) {
                return false;
            }
        }
    }

    const std::string name = port->getPortName(chosen);
    port->openPort(chosen, openPortName);
    std::cout << name << texts.opened << '\n';
    return true;
}

} // namespace qdlink
