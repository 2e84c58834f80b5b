#include "sim/handheld.h"

#include "sim/raw_midi_port.h"
#include "sim/sequencer_ports.h"

#include <RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// 10 bits per byte at 31250 baud.
constexpr unsigned int wireMicrosecondsPerByte = 320;
// One JACK period at 16 frames and 48 kHz is 0.33 ms; the port buffers must
// not be freed while the process callback may still use them.
constexpr auto teardownPause = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

} // namespace

struct Handheld {
    HandheldConfig config;
    // Jack: RtMidi's port objects.
    RtMidiOut* out = nullptr;
    RtMidiIn* in = nullptr;
    SequencerPorts* sequencer = nullptr;
    RawMidiPort* raw = nullptr;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Bytes> incoming;
    std::deque<Bytes> unasked;
    std::vector<ReceivedMessage> log;
    bool stopping = false;
    bool bankDone = false;
    Clock::time_point start = Clock::now();
};

namespace {

void takeMessage(const Bytes& message, void* context)
{
    auto* handheld = static_cast<Handheld*>(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - handheld->start).count();
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->log.push_back({seconds, message});
        handheld->incoming.push_back(message);
    }
    handheld->wake.notify_one();
}

void onRtMidiMessage(double, std::vector<unsigned char>* message, void* userData)
{
    takeMessage(*message, userData);
}

void wireDelay(const Handheld& handheld, std::size_t length)
{
    if (handheld.config.wireSpeed) {
        std::this_thread::sleep_for(std::chrono::microseconds(wireMicrosecondsPerByte * length));
    }
}

void send(Handheld& handheld, Bytes message)
{
    switch (handheld.config.backEnd) {
    case HandheldBackEnd::Jack:
        wireDelay(handheld, message.size());
        handheld.out->sendMessage(&message);
        break;
    case HandheldBackEnd::AlsaSequencer:
        wireDelay(handheld, message.size());
        sendSequencerMessage(handheld.sequencer, message);
        break;
    case HandheldBackEnd::RawMidi:
        sendRawMidiMessage(handheld.raw, message); // paces its own bytes
        break;
    }
}

bool stopRequested(Handheld& handheld)
{
    std::lock_guard<std::mutex> lock(handheld.mutex);
    return handheld.stopping;
}

void sendBank(Handheld& handheld)
{
    const Bytes& bank = handheld.config.device.bank;
    const std::size_t shortEvery = handheld.config.device.shortMessageEvery;
    std::uint8_t number = 0;
    for (std::size_t i = 0; i < bank.size(); ++i) {
        if (stopRequested(handheld)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(handheld.config.bankGapMicroseconds));
        number = static_cast<std::uint8_t>((number + 1) & 0x7F);
        send(handheld, bankByteMessage(number, bank[i]));
        if (shortEvery != 0 && (i + 1) % shortEvery == 0) {
            send(handheld, shortBankMessage(number));
        }
    }
    std::lock_guard<std::mutex> lock(handheld.mutex);
    handheld.bankDone = true;
}

void answerLoop(Handheld& handheld)
{
    for (;;) {
        Bytes message;
        bool isUnasked = false;
        {
            std::unique_lock<std::mutex> lock(handheld.mutex);
            handheld.wake.wait(lock, [&] {
                return handheld.stopping || !handheld.incoming.empty() || !handheld.unasked.empty();
            });
            if (handheld.stopping) {
                return;
            }
            std::deque<Bytes>& queue = handheld.unasked.empty() ? handheld.incoming : handheld.unasked;
            isUnasked = !handheld.unasked.empty();
            message = std::move(queue.front());
            queue.pop_front();
        }
        if (isUnasked) {
            send(handheld, message);
            continue;
        }
        wireDelay(handheld, message.size());
        const DeviceAnswer answer = answerMessage(handheld.config.device, message);
        for (const Bytes& reply : answer.replies) {
            send(handheld, reply);
        }
        if (answer.startBank) {
            sendBank(handheld);
        }
    }
}

void openJackPorts(Handheld& handheld)
{
    try {
        handheld.out = new RtMidiOut(RtMidi::UNIX_JACK, handheld.config.clientName);
        handheld.in = new RtMidiIn(RtMidi::UNIX_JACK, handheld.config.clientName, 1000);
        handheld.in->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/false, /*midiSense=*/false);
        handheld.in->setCallback(onRtMidiMessage, &handheld);
        handheld.out->openVirtualPort("out");
        handheld.in->openVirtualPort("in");
    } catch (...) {
        delete handheld.in;
        delete handheld.out;
        throw;
    }
}

void closeJackPorts(Handheld& handheld)
{
    handheld.in->closePort();
    handheld.out->closePort();
    std::this_thread::sleep_for(teardownPause);
    delete handheld.in;
    delete handheld.out;
}

// Opens the ports of the configured back end; raises RtMidiError when they
// cannot be opened.
void openPorts(Handheld& handheld)
{
    const HandheldConfig& config = handheld.config;
    std::string error;
    switch (config.backEnd) {
    case HandheldBackEnd::Jack:
        openJackPorts(handheld);
        return;
    case HandheldBackEnd::AlsaSequencer:
        handheld.sequencer = openSequencerPorts(config.clientName, takeMessage, &handheld, error);
        break;
    case HandheldBackEnd::RawMidi:
        handheld.raw = openRawMidiPort(config.rawDevice, config.wireSpeed, takeMessage, &handheld, error);
        break;
    }
    if (!error.empty()) {
        throw RtMidiError(error, RtMidiError::DRIVER_ERROR);
    }
}

void closePorts(Handheld& handheld)
{
    switch (handheld.config.backEnd) {
    case HandheldBackEnd::Jack: closeJackPorts(handheld); break;
    case HandheldBackEnd::AlsaSequencer: closeSequencerPorts(handheld.sequencer); break;
    case HandheldBackEnd::RawMidi: closeRawMidiPort(handheld.raw); break;
    }
}

} // namespace

Handheld* startHandheld(const HandheldConfig& config)
{
    auto* handheld = new Handheld;
    handheld->config = config;
    try {
        openPorts(*handheld);
    } catch (...) {
        delete handheld;
        throw;
    }
    handheld->worker = std::thread(answerLoop, std::ref(*handheld));
    return handheld;
}

HandheldPortNames handheldPortNames(Handheld* handheld)
{
    const std::string& client = handheld->config.clientName;
    switch (handheld->config.backEnd) {
    case HandheldBackEnd::Jack:
        // RtMidi makes one JACK client per port object; the second of the
        // same name gets a suffix.
        return {client + ":out", client + "-01:in"};
    case HandheldBackEnd::AlsaSequencer:
        return {sequencerOutName(handheld->sequencer), sequencerInName(handheld->sequencer)};
    case HandheldBackEnd::RawMidi:
        return {rawMidiPortName(handheld->raw), rawMidiPortName(handheld->raw)};
    }
    return {};
}

void stopHandheld(Handheld* handheld)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->stopping = true;
    }
    handheld->wake.notify_one();
    handheld->worker.join();
    closePorts(*handheld);
    delete handheld;
}

std::vector<ReceivedMessage> receivedMessages(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->log;
}

void sendFromHandheld(Handheld* handheld, const Bytes& message)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->unasked.push_back(message);
    }
    handheld->wake.notify_one();
}

bool bankSent(Handheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->bankDone;
}
