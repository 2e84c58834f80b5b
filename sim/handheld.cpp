#include "sim/handheld.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace {

// 10 bits per byte at 31250 baud.
constexpr double wireMicrosecondsPerByte = 320;

using Clock = std::chrono::steady_clock;

// A message on its way out, due at a frame time; it leaves once the line
// has carried it.
struct Outgoing {
    double dueFrame;
    Bytes bytes;
    bool bankByte;
};

} // namespace

// Everything below `mutex` is the process callback's own, touched by no
// other thread while the client is active.
struct Handheld {
    HandheldConfig config;
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    Clock::time_point start = Clock::now();

    std::mutex mutex; // guards the three below
    std::vector<ReceivedMessage> log;
    std::deque<Bytes> unasked;
    bool bankDone = false;

    double framesPerByte = 0; // on the wire, 0 unless at wire speed
    double bankGapFrames = 0;
    std::uint64_t frames = 0; // frame time of this cycle, without wrapping
    jack_nframes_t lastFrameTime = 0;
    bool counting = false;
    double inLineFree = 0;  // frame at which the line to the handheld is free
    double outLineFree = 0; // the same for the line back
    std::deque<Outgoing> pending;
    std::vector<Bytes> bank; // the bank messages still to send
    std::size_t bankNext = 0;
    double bankDue = 0;
    bool bankQueued = false; // the next bank message is in `pending`
};

namespace {

// JACK's frame time is 32 bits and wraps after a day at 48 kHz.
std::uint64_t cycleStartFrame(Handheld& h)
{
    const jack_nframes_t now = jack_last_frame_time(h.client);
    if (h.counting) {
        h.frames += static_cast<jack_nframes_t>(now - h.lastFrameTime);
    }
    h.counting = true;
    h.lastFrameTime = now;
    return h.frames;
}

// Logs every message that came in during this cycle and queues its answer,
// due once its last byte has reached the handheld.
void takeMessages(Handheld& h, void* inBuffer, double cycleStart, double seconds)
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
        h.inLineFree = std::max(cycleStart + event.time, h.inLineFree) + h.framesPerByte * message.size();
        const DeviceAnswer answer = answerMessage(h.config.device, message);
        for (const Bytes& reply : answer.replies) {
            h.pending.push_back({h.inLineFree, reply, false});
        }
        if (answer.startBank) {
            h.bank = bankMessages(h.config.device);
            h.bankNext = 0;
            h.bankDue = h.inLineFree + h.bankGapFrames;
            h.bankQueued = false;
        }
    }
}

// Puts the next bank message in line once its gap after the previous one has
// passed.
void queueBankMessage(Handheld& h)
{
    if (h.bankQueued || h.bankNext >= h.bank.size()) {
        return;
    }
    h.pending.push_back({h.bankDue, h.bank[h.bankNext], true});
    h.bankQueued = true;
}

void bankMessageSent(Handheld& h, double doneFrame)
{
    h.bankQueued = false;
    ++h.bankNext;
    h.bankDue = doneFrame + h.bankGapFrames;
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
void sendDueMessages(Handheld& h, void* outBuffer, double cycleStart, jack_nframes_t nframes)
{
    const double cycleEnd = cycleStart + nframes;
    jack_nframes_t lastOffset = 0;
    while (!h.pending.empty()) {
        Outgoing& next = h.pending.front();
        const double done = std::max(next.dueFrame, h.outLineFree) + h.framesPerByte * next.bytes.size();
        if (done >= cycleEnd) {
            return;
        }
        const double offset = std::ceil(done - cycleStart);
        const auto at = std::min(std::max(lastOffset, static_cast<jack_nframes_t>(std::max(offset, 0.0))),
                                 nframes - 1);
        if (jack_midi_event_write(outBuffer, at, next.bytes.data(), next.bytes.size()) != 0) {
            return; // the port's buffer is full: the rest goes next cycle
        }
        lastOffset = at;
        h.outLineFree = done;
        const bool bankByte = next.bankByte;
        h.pending.pop_front();
        if (bankByte) {
            bankMessageSent(h, done);
            queueBankMessage(h);
        }
    }
}

// Runs on JACK's process thread once per period: reads what arrived and
// answers it in the same period, so an echo costs no extra period.
int process(jack_nframes_t nframes, void* arg)
{
    Handheld& h = *static_cast<Handheld*>(arg);
    const double cycleStart = static_cast<double>(cycleStartFrame(h));
    const double seconds = std::chrono::duration<double>(Clock::now() - h.start).count();
    void* inBuffer = jack_port_get_buffer(h.in, nframes);
    void* outBuffer = jack_port_get_buffer(h.out, nframes);
    jack_midi_clear_buffer(outBuffer);
    {
        // Unasked messages go ahead of every answer to what arrives now.
        std::lock_guard<std::mutex> lock(h.mutex);
        for (Bytes& message : h.unasked) {
            h.pending.push_back({cycleStart, std::move(message), false});
        }
        h.unasked.clear();
    }
    takeMessages(h, inBuffer, cycleStart, seconds);
    queueBankMessage(h);
    sendDueMessages(h, outBuffer, cycleStart, nframes);
    return 0;
}

void fail(Handheld* handheld, const std::string& what)
{
    if (handheld->client != nullptr) {
        jack_client_close(handheld->client);
    }
    delete handheld;
    throw std::runtime_error(what);
}

} // namespace

Handheld* startHandheld(const HandheldConfig& config)
{
    auto* handheld = new Handheld;
    handheld->config = config;
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    handheld->client = jack_client_open(config.clientName.c_str(), options, nullptr);
    if (handheld->client == nullptr) {
        fail(handheld, "cannot open the JACK client " + config.clientName);
    }
    const double framesPerMicrosecond = jack_get_sample_rate(handheld->client) / 1e6;
    handheld->framesPerByte = config.wireSpeed ? wireMicrosecondsPerByte * framesPerMicrosecond : 0;
    handheld->bankGapFrames = config.bankGapMicroseconds * framesPerMicrosecond;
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

void stopHandheld(Handheld* handheld)
{
    // Out of the graph first, so the process callback has ended before
    // anything is freed. The ports go with the client: none is unregistered
    // while the client is active, which can crash libjack's notification
    // thread as it walks the client's port list without a lock.
    jack_deactivate(handheld->client);
    jack_client_close(handheld->client);
    delete handheld;
}

std::vector<ReceivedMessage> receivedMessages(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->log;
}

void sendFromHandheld(Handheld* handheld, const Bytes& message)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    handheld->unasked.push_back(message);
}

bool bankSent(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->bankDone;
}
