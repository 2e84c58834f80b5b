#include "link/jack_client.h"

#ifdef QDLINK_WITH_JACK
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#endif

namespace qdlink {

#ifdef QDLINK_WITH_JACK
namespace {

using Clock = std::chrono::steady_clock;

jack_client_t* client = nullptr;

// Written by the process callback only, read by the program's thread.
// When the last cycle ran, as Clock's count.
std::atomic<Clock::rep> lastCycle{0};
// Set once a cycle began more than one period after the one before:
// cycles ran without this client.
std::atomic<bool> cyclesMissed{false};
// The callback's own: the frame at which its last cycle began, and whether
// there was one since the period last changed.
jack_nframes_t lastCycleFrame = 0;
bool counting = false;

// The server counts the frames of every cycle it runs, whoever takes part;
// a cycle that begins more than one period after this client's last one
// had cycles in between that ran without it.
int onCycle(jack_nframes_t frames, void*)
{
    const jack_nframes_t frame = jack_last_frame_time(client);
    if (counting && frame - lastCycleFrame > frames) {
        cyclesMissed.store(true);
    }
    lastCycleFrame = frame;
    counting = true;
    lastCycle.store(Clock::now().time_since_epoch().count());
    return 0;
}

// A new period length: the next cycle's distance to the last is the old one.
int onPeriodChange(jack_nframes_t, void*)
{
    counting = false;
    return 0;
}

Clock::time_point lastCycleTime()
{
    return Clock::time_point(Clock::duration(lastCycle.load()));
}

} // namespace

bool openJackClient()
{
    if (client != nullptr) {
        return true;
    }
    client = jack_client_open("qdlink", JackNoStartServer, nullptr);
    if (client == nullptr) {
        return false;
    }
    lastCycle.store(Clock::now().time_since_epoch().count());
    if (jack_set_process_callback(client, onCycle, nullptr) != 0 ||
        jack_set_buffer_size_callback(client, onPeriodChange, nullptr) != 0 || jack_activate(client) != 0) {
        // The server was reached; the graph is just not watched.
        jack_client_close(client);
        client = nullptr;
    }
    return true;
}

void closeJackClient()
{
    if (client == nullptr) {
        return;
    }
    jack_deactivate(client);
    jack_client_close(client);
    client = nullptr;
}

std::optional<std::string> jackGraphFailure(Clock::time_point watchedSince)
{
    if (client == nullptr) {
        return std::nullopt;
    }
    // The clock first: a program stopped between the two readings then
    // finds a cycle at least as late as the clock's reading.
    const Clock::time_point now = Clock::now();
    if (cyclesMissed.load()) {
        return std::string("the MIDI system (JACK) stalled and went on without qdlink for a while: "
                           "messages from the handheld may be lost");
    }
    if (now - std::max(lastCycleTime(), watchedSince) > jackStallLimit) {
        return "the MIDI system (JACK) stalled: its graph ran no cycle for more than " +
               std::to_string(jackStallLimit.count()) + " ms, so messages from the handheld may be lost";
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> jackMidiPortNames(bool outputs)
{
    if (client == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const char** ports =
        jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, outputs ? JackPortIsOutput : JackPortIsInput);
    if (ports == nullptr) {
        return names;
    }
    for (const char** port = ports; *port != nullptr; ++port) {
        names.emplace_back(*port);
    }
    jack_free(ports);
    return names;
}

std::optional<std::uint64_t> jackPortId(const std::string& name)
{
    jack_port_t* port = client != nullptr ? jack_port_by_name(client, name.c_str()) : nullptr;
    if (port == nullptr) {
        return std::nullopt;
    }
    return jack_port_uuid(port);
}

std::optional<std::string> jackConnectedPortName(std::uint64_t id)
{
    if (client == nullptr) {
        return std::nullopt;
    }
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    std::optional<std::string> found;
    for (const char** name = ports; name != nullptr && *name != nullptr && !found; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port != nullptr && jack_port_uuid(port) == id && jack_port_connected(port) > 0) {
            found = *name;
        }
    }
    jack_free(ports);
    return found;
}

#else

bool openJackClient()
{
    return false;
}

void closeJackClient() {}

std::optional<std::string> jackGraphFailure(std::chrono::steady_clock::time_point)
{
    return std::nullopt;
}

std::optional<std::vector<std::string>> jackMidiPortNames(bool)
{
    return std::nullopt;
}

std::optional<std::uint64_t> jackPortId(const std::string&)
{
    return std::nullopt;
}

std::optional<std::string> jackConnectedPortName(std::uint64_t)
{
    return std::nullopt;
}

#endif

} // namespace qdlink
