// The handheld on JACK: one client with a MIDI output port "out" and an
// input port "in", as a real interface has, that answers inside JACK's
// process callback, on JACK's clock: what arrives in a period is answered
// in the same period, so an echo costs no extra period.
#include "sim/transport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace sim {

namespace {

// This cycle on JACK's clock (microseconds): from the moment its processing
// began, for one period. A message the program sent before that moment
// reaches the handheld in this cycle; the dummy driver's frame count can
// fall behind the clock when a cycle's work takes long, a cable does not.
struct Cycle {
    double start;
    double end;
    jack_nframes_t frames;
};

double eventTime(const Cycle& cycle, jack_nframes_t offset)
{
    return cycle.start + (cycle.end - cycle.start) * offset / cycle.frames;
}

class JackTransport final : public Transport {
public:
    JackTransport(const HandheldConfig& config, Handheld& handheld);
    ~JackTransport() override;
    HandheldPortNames portNames() const override;

private:
    static int process(jack_nframes_t nframes, void* arg);
    void takeMessages(void* inBuffer, const Cycle& cycle);
    void sendDueMessages(void* outBuffer, const Cycle& cycle);
    [[noreturn]] void fail(const std::string& what);

    Handheld& handheld_;
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
};

JackTransport::JackTransport(const HandheldConfig& config, Handheld& handheld) : handheld_(handheld)
{
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    client_ = jack_client_open(config.clientName.c_str(), options, nullptr);
    if (client_ == nullptr) {
        fail("cannot open the JACK client " + config.clientName);
    }
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (out_ == nullptr || in_ == nullptr) {
        fail("cannot create the ports of " + config.clientName);
    }
    if (jack_set_process_callback(client_, process, this) != 0 || jack_activate(client_) != 0) {
        fail("cannot start the JACK client " + config.clientName);
    }
}

void JackTransport::fail(const std::string& what)
{
    if (client_ != nullptr) {
        jack_client_close(client_);
    }
    throw std::runtime_error(what);
}

JackTransport::~JackTransport()
{
    // Out of the graph first, so the process callback has ended before
    // anything is freed. The ports go with the client: none is unregistered
    // while the client is active, which can crash libjack's notification
    // thread as it walks the client's port list without a lock.
    jack_deactivate(client_);
    jack_client_close(client_);
}

HandheldPortNames JackTransport::portNames() const
{
    return {jack_port_name(out_), jack_port_name(in_)};
}

// Hands over every message that came in during this cycle.
void JackTransport::takeMessages(void* inBuffer, const Cycle& cycle)
{
    const jack_nframes_t count = jack_midi_get_event_count(inBuffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) {
            continue;
        }
        // Every sender here writes each message whole as one event.
        handheldReceived(handheld_, Bytes(event.buffer, event.buffer + event.size), eventTime(cycle, event.time));
    }
}

// Writes every message whose last byte the line has carried by the end of
// this cycle, at the frame where it is complete. A message that is still on
// the wire waits for a later cycle.
void JackTransport::sendDueMessages(void* outBuffer, const Cycle& cycle)
{
    const double frameMicroseconds = (cycle.end - cycle.start) / cycle.frames;
    jack_nframes_t lastOffset = 0;
    NextMessage next;
    while (handheldNextMessage(handheld_, cycle.start, next) && next.done < cycle.end) {
        const double offset = std::max(std::ceil((next.done - cycle.start) / frameMicroseconds), 0.0);
        const auto at = std::min(std::max(lastOffset, static_cast<jack_nframes_t>(offset)), cycle.frames - 1);
        // With the port's buffer full the rest goes next cycle; asked first,
        // so that libjack does not say so on standard error.
        if (next.bytes.size() > jack_midi_max_event_size(outBuffer) ||
            jack_midi_event_write(outBuffer, at, next.bytes.data(), next.bytes.size()) != 0) {
            return;
        }
        lastOffset = at;
        handheldMessageSent(handheld_, cycle.start);
    }
}

// Runs on JACK's process thread once per period.
int JackTransport::process(jack_nframes_t nframes, void* arg)
{
    auto& transport = *static_cast<JackTransport*>(arg);
    const auto start = static_cast<double>(jack_get_time());
    const Cycle cycle{start, start + 1e6 * nframes / jack_get_sample_rate(transport.client_), nframes};
    void* inBuffer = jack_port_get_buffer(transport.in_, nframes);
    void* outBuffer = jack_port_get_buffer(transport.out_, nframes);
    jack_midi_clear_buffer(outBuffer);
    transport.takeMessages(inBuffer, cycle);
    transport.sendDueMessages(outBuffer, cycle);
    return 0;
}

} // namespace

std::unique_ptr<Transport> openJackTransport(const HandheldConfig& config, Handheld& handheld)
{
    return std::make_unique<JackTransport>(config, handheld);
}

} // namespace sim
