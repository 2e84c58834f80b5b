#include "link/port_watch.h"

#include "link/jack_messages.h"
#include "link/midi_link.h"

#include <algorithm>
#include <cctype>

namespace qdlink {

namespace {

using Clock = std::chrono::steady_clock;

// As listed when opened; empty while the direction has no open port.
std::string openedInput;
std::string openedOutput;
Clock::time_point lastCheck;

// The name without a trailing " " and digits.
std::string withoutNumber(const std::string& name)
{
    std::size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])) != 0) {
        --end;
    }
    if (end == name.size() || end == 0 || name[end - 1] != ' ') {
        return name;
    }
    return name.substr(0, end - 1);
}

std::vector<std::string> listedNames(RtMidi* port)
{
    std::vector<std::string> names;
    for (const OfferedPort& offered : offeredPorts(port)) {
        names.push_back(offered.name);
    }
    return names;
}

void checkPort(RtMidi* port, const std::string& opened, const char* direction)
{
    if (port == nullptr || opened.empty()) {
        return;
    }
    const bool serverGone = jackServerGone();
    if (!serverGone && stillListed(listedNames(port), opened)) {
        return;
    }
    std::string line = std::string("the MIDI ") + direction + " port " + opened + " is gone";
    if (serverGone) {
        line += ": the MIDI server (JACK) has stopped";
    }
    throw PortGone{line};
}

} // namespace

void rememberOpenedPort(Direction direction, const std::string& name)
{
    (direction == Direction::Input ? openedInput : openedOutput) = name;
}

void checkOpenedPorts()
{
    lastCheck = Clock::now();
    checkPort(midiIn, openedInput, "input");
    checkPort(midiOut, openedOutput, "output");
}

void checkOpenedPortsNowAndThen()
{
    if (Clock::now() - lastCheck >= portCheckInterval) {
        checkOpenedPorts();
    }
}

bool stillListed(const std::vector<std::string>& listed, const std::string& opened)
{
    const std::string wanted = withoutNumber(opened);
    return std::any_of(listed.begin(), listed.end(),
                       [&wanted](const std::string& name) { return withoutNumber(name) == wanted; });
}

} // namespace qdlink
