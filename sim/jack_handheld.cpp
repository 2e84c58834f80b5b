#include "sim/jack_handheld.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace {

// 10 bits per byte at 31250 baud.
constexpr double wireMicrosecondsPerByte = 320;

using Clock = std::chrono::steady_clock;

// A message on its way out, due at a time on JACK's clock (microseconds);
// it leaves once the line has carried it.
struct Outgoing {
    double due;
    Bytes bytes;
    bool bankByte;
};

// This cycle on JACK's clock (microseconds): from the moment its processing
// began, for one period. A message the program sent before that moment
// reaches the handheld in this cycle; the dummy driver's frame count can
// fall behind the clock when a cycle's work takes long, a cable does not.
struct Cycle {
    double start;
    double end;
    jack_nframes_t frames;
};

} // namespace

// What is set before the client starts, what the process callback shares
// with the other threads under `mutex`, and then the process callback's own
// state, which no other thread touches while the client is active.
struct JackHandheld {
    HandheldConfig config;
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    double byteMicroseconds = 0; // on the wire, 0 unless at wire speed
    Clock::time_point start = Clock::now();

    std::mutex mutex; // guards the three below
    std::vector<ReceivedMessage> log;
    std::deque<Bytes> unasked;
    bool bankDone = false;

    double inLineFree = 0;  // when the line to the handheld is free
    double outLineFree = 0; // the same for the line back
    DeviceState device;
    std::deque<Outgoing> pending;
    std::vector<Bytes> bank; // the bank messages still to send
    std::size_t bankNext = 0;
    std::size_t bankBytesSent = 0;
    double bankDue = 0;
    bool bankQueued = false; // the next bank message is in `pending`
};

namespace {

Cycle currentCycle(JackHandheld& h, jack_nframes_t nframes)
{
    const auto start = static_cast<double>(jack_get_time());
    return {start, start + 1e6 * nframes / jack_get_sample_rate(h.client), nframes};
}

double eventTime(const Cycle& cycle, jack_nframes_t offset)
{
    return cycle.start + (cycle.end - cycle.start) * offset / cycle.frames;
}

// Logs every message that came in during this cycle and queues its answer,
// due once its last byte has reached the handheld.
void takeMessages(JackHandheld& h, void* inBuffer, const Cycle& cycle, double seconds)
{
    const jack_nframes_t count = jack_midi_get_event_count(inBuffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) {
            continue;
        }
        // Every sender here writes each message whole as one event.
        const Bytes message(event.buffer, event.buffer + event.size);
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            h.log.push_back({seconds, message});
        }
        h.inLineFree = std::max(eventTime(cycle, event.time), h.inLineFree) + h.byteMicroseconds * message.size();
        const DeviceAnswer answer = answerMessage(h.config.device, h.device, message);
        // A late answer holds up everything after it, as a busy device would.
        const double due = h.inLineFree + 1000.0 * answer.delayMs;
        for (const Bytes& reply : answer.replies) {
            h.pending.push_back({due, reply, false});
        }
        if (answer.startBank) {
            h.bank = bankMessages(h.config.device);
            h.bankNext = 0;
            h.bankBytesSent = 0;
            h.bankDue = due + h.config.bankGapMicroseconds;
            h.bankQueued = false;
        }
    }
}

// Puts the next bank message in line once its gap after the previous one has
// passed.
void queueBankMessage(JackHandheld& h)
{
    if (h.bankQueued || h.bankNext >= h.bank.size()) {
        return;
    }
    h.pending.push_back({h.bankDue, h.bank[h.bankNext], true});
    h.bankQueued = true;
}

void bankMessageSent(JackHandheld& h, double done, const Bytes& message)
{
    h.bankQueued = false;
    ++h.bankNext;
    h.bankDue = done + h.config.bankGapMicroseconds;
    if (messageKind(message) == MessageKind::BytePacket) {
        ++h.bankBytesSent;
    }
    // The bank's own pause comes after byte bankPauseAfterByte and the short
    // message that may follow it.
    const bool byteNext = h.bankNext == h.bank.size() || messageKind(h.bank[h.bankNext]) == MessageKind::BytePacket;
    if (byteNext && h.bankBytesSent == h.config.device.bankPauseAfterByte) {
        h.bankDue += 1000.0 * h.config.device.bankPauseMs;
    }
    if (h.bankNext == h.bank.size()) {
        h.bank.clear();
        h.bankNext = 0;
        std::lock_guard<std::mutex> lock(h.mutex);
        h.bankDone = true;
    }
}

// Writes every message whose last byte the line has carried by the end of
// this cycle, at the frame where it is complete. A message that is still on
// the wire waits for a later cycle.
void sendDueMessages(JackHandheld& h, void* outBuffer, const Cycle& cycle)
{
    const double frameMicroseconds = (cycle.end - cycle.start) / cycle.frames;
    jack_nframes_t lastOffset = 0;
    while (!h.pending.empty()) {
        Outgoing& next = h.pending.front();
        const double done = std::max(next.due, h.outLineFree) + h.byteMicroseconds * next.bytes.size();
        if (done >= cycle.end) {
            return;
        }
        const double offset = std::max(std::ceil((done - cycle.start) / frameMicroseconds), 0.0);
        const auto at = std::min(std::max(lastOffset, static_cast<jack_nframes_t>(offset)), cycle.frames - 1);
        if (jack_midi_event_write(outBuffer, at, next.bytes.data(), next.bytes.size()) != 0) {
            return; // the port's buffer is full: the rest goes next cycle
        }
        lastOffset = at;
        h.outLineFree = done;
        if (next.bankByte) {
            const Bytes sent = std::move(next.bytes);
            h.pending.pop_front();
            // The gap counts from when the message left: after a late cycle
            // the bank goes on at its pace instead of catching up in a burst.
            bankMessageSent(h, std::max(done, cycle.start), sent);
            queueBankMessage(h);
        } else {
            h.pending.pop_front();
        }
    }
}

// Runs on JACK's process thread once per period: reads what arrived and
// answers it in the same period, so an echo costs no extra period.
int process(jack_nframes_t nframes, void* arg)
{
    JackHandheld& h = *static_cast<JackHandheld*>(arg);
    const Cycle cycle = currentCycle(h, nframes);
    const double seconds = std::chrono::duration<double>(Clock::now() - h.start).count();
    void* inBuffer = jack_port_get_buffer(h.in, nframes);
    void* outBuffer = jack_port_get_buffer(h.out, nframes);
    jack_midi_clear_buffer(outBuffer);
    {
        // Unasked messages go ahead of every answer to what arrives now.
        std::lock_guard<std::mutex> lock(h.mutex);
        for (Bytes& message : h.unasked) {
            h.pending.push_back({cycle.start, std::move(message), false});
        }
        h.unasked.clear();
    }
    takeMessages(h, inBuffer, cycle, seconds);
    queueBankMessage(h);
    sendDueMessages(h, outBuffer, cycle);
    return 0;
}

void fail(JackHandheld* handheld, const std::string& what)
{
    if (handheld->client != nullptr) {
        jack_client_close(handheld->client);
    }
    delete handheld;
    throw std::runtime_error(what);
}

} // namespace

JackHandheld* startJackHandheld(const HandheldConfig& config)
{
    auto* handheld = new JackHandheld;
    handheld->config = config;
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    handheld->client = jack_client_open(config.clientName.c_str(), options, nullptr);
    if (handheld->client == nullptr) {
        fail(handheld, "cannot open the JACK client " + config.clientName);
    }
    handheld->byteMicroseconds = config.wireSpeed ? wireMicrosecondsPerByte : 0;
    handheld->out = jack_port_register(handheld->client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    handheld->in = jack_port_register(handheld->client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (handheld->out == nullptr || handheld->in == nullptr) {
        fail(handheld, "cannot create the ports of " + config.clientName);
    }
    if (jack_set_process_callback(handheld->client, process, handheld) != 0 ||
        jack_activate(handheld->client) != 0) {
        fail(handheld, "cannot start the JACK client " + config.clientName);
    }
    return handheld;
}

void stopJackHandheld(JackHandheld* handheld)
{
    // Out of the graph first, so the process callback has ended before
    // anything is freed. The ports go with the client: none is unregistered
    // while the client is active, which can crash libjack's notification
    // thread as it walks the client's port list without a lock.
    jack_deactivate(handheld->client);
    jack_client_close(handheld->client);
    delete handheld;
}

HandheldPortNames jackHandheldPortNames(JackHandheld* handheld)
{
    return {jack_port_name(handheld->out), jack_port_name(handheld->in)};
}

std::vector<ReceivedMessage> jackReceivedMessages(JackHandheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->log;
}

void sendFromJackHandheld(JackHandheld* handheld, const Bytes& message)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    handheld->unasked.push_back(message);
}

bool jackBankSent(JackHandheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->bankDone;
}
