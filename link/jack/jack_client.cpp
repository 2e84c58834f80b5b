#include "link/jack/jack_client.h"

#ifdef QDLINK_WITH_JACK
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#endif

namespace qdlink {

#ifdef QDLINK_WITH_JACK
namespace {

using Clock = std::chrono::steady_clock;

// Also read by the process callback, whose thread libjack starts before
// jack_client_open returns.
std::atomic<jack_client_t*> client{nullptr};

// The program's thread's own: the graph's frame count at the last look, and
// when a look first saw it.
jack_nframes_t seenFrame = 0;
Clock::time_point seenMoving;

// Since watchJackCycles.
bool watchingCycles = false;
// Since the client was activated with its process callback: it is in the
// graph.
bool inGraph = false;
// Set by the process callback once a cycle began more than one period after
// the one before: cycles ran without this client.
std::atomic<bool> cyclesMissed{false};
// The callback's own: the frame at which its last cycle began, if there was
// one since the period last changed.
jack_nframes_t lastCycleFrame = 0;
bool counting = false;
// Set by the notification thread when the period changes.
std::atomic<bool> periodChanged{false};

// The server counts the frames of every cycle it runs, whoever takes part;
// a cycle that begins more than one period after this client's last one
// had cycles in between that ran without it.
int onCycle(jack_nframes_t frames, void*)
{
    const jack_nframes_t frame = jack_last_frame_time(client.load());
    if (periodChanged.exchange(false)) {
        counting = false;
    }
    if (counting && frame - lastCycleFrame > frames) {
        cyclesMissed.store(true);
    }
    lastCycleFrame = frame;
    counting = true;
    return 0;
}

// A new period length: the next cycle's distance to the last is the old one.
int onPeriodChange(jack_nframes_t, void*)
{
    periodChanged.store(true);
    return 0;
}

} // namespace

bool openJackClient()
{
    if (client.load() != nullptr) {
        return true;
    }
    jack_client_t* opened = jack_client_open("qdlink", JackNoStartServer, nullptr);
    if (opened == nullptr) {
        return false;
    }
    client.store(opened);
    seenFrame = jack_last_frame_time(opened);
    seenMoving = Clock::now();
    return true;
}

void watchJackCycles()
{
    jack_client_t* opened = client.load();
    if (opened == nullptr || watchingCycles) {
        return;
    }
    watchingCycles = true;
    // Without them the graph's standstill is still seen.
    if (jack_set_process_callback(opened, onCycle, nullptr) == 0 &&
        jack_set_buffer_size_callback(opened, onPeriodChange, nullptr) == 0) {
        inGraph = jack_activate(opened) == 0;
    }
}

void settleJackNotifications()
{
    if (jack_client_t* opened = client.load()) {
        jack_recompute_total_latencies(opened);
    }
}

void closeJackClient()
{
    jack_client_t* opened = client.load();
    if (opened == nullptr) {
        return;
    }
    // In the graph the client is told of the latencies as RtMidi's are; out
    // of it, the server waits for it to take in its own activation.
    if (inGraph) {
        jack_recompute_total_latencies(opened);
    } else {
        jack_activate(opened);
    }
    jack_deactivate(opened);
    client.store(nullptr);
    watchingCycles = false;
    inGraph = false;
    jack_client_close(opened);
}

GraphFailure jackGraphFailure(Clock::time_point watchedSince)
{
    if (client.load() == nullptr) {
        return GraphFailure::None;
    }
    // The clock first: a program stopped between the two readings then
    // finds a frame count at least as late as the clock's reading.
    const Clock::time_point now = Clock::now();
    if (cyclesMissed.exchange(false)) {
        return GraphFailure::WentOnWithout;
    }
    const jack_nframes_t frame = jack_last_frame_time(client.load());
    if (frame != seenFrame) {
        seenFrame = frame;
        seenMoving = now;
        return GraphFailure::None;
    }
    if (now - std::max(seenMoving, watchedSince) > jackStallLimit) {
        return GraphFailure::StoodStill;
    }
    return GraphFailure::None;
}

std::optional<std::vector<std::string>> jackMidiPortNames(bool outputs)
{
    jack_client_t* opened = client.load();
    if (opened == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const char** ports =
        jack_get_ports(opened, nullptr, JACK_DEFAULT_MIDI_TYPE, outputs ? JackPortIsOutput : JackPortIsInput);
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
    jack_client_t* opened = client.load();
    jack_port_t* port = opened != nullptr ? jack_port_by_name(opened, name.c_str()) : nullptr;
    if (port == nullptr) {
        return std::nullopt;
    }
    return jack_port_uuid(port);
}

std::optional<std::string> jackConnectedPortName(std::uint64_t id)
{
    jack_client_t* opened = client.load();
    if (opened == nullptr) {
        return std::nullopt;
    }
    const char** ports = jack_get_ports(opened, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
    std::optional<std::string> found;
    for (const char** name = ports; name != nullptr && *name != nullptr && !found; ++name) {
        jack_port_t* port = jack_port_by_name(opened, *name);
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

void settleJackNotifications() {}

void closeJackClient() {}

void watchJackCycles() {}

GraphFailure jackGraphFailure(std::chrono::steady_clock::time_point)
{
    return GraphFailure::None;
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
