#include "sim/handheld.h"

#include "protocol/data_packet.h"

#include <RtMidi.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
    RtMidiOut* out = nullptr;
    RtMidiIn* in = nullptr;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Bytes> incoming;
    std::deque<Bytes> unasked;
    std::vector<ReceivedMessage> log;
    DeviceState device; // the worker's own
    bool stopping = false;
    bool bankDone = false;
    Clock::time_point start = Clock::now();
};

namespace {

void onMessage(double, std::vector<unsigned char>* message, void* userData)
{
    auto* handheld = static_cast<Handheld*>(userData);
    const double seconds = std::chrono::duration<double>(Clock::now() - handheld->start).count();
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->log.push_back({seconds, *message});
        handheld->incoming.push_back(*message);
    }
    handheld->wake.notify_one();
}

void wireDelay(const Handheld& handheld, std::size_t length)
{
    if (handheld.config.wireSpeed) {
        std::this_thread::sleep_for(std::chrono::microseconds(wireMicrosecondsPerByte * length));
    }
}

void send(Handheld& handheld, Bytes message)
{
    wireDelay(handheld, message.size());
    handheld.out->sendMessage(&message);
}

bool stopRequested(Handheld& handheld)
{
    std::lock_guard<std::mutex> lock(handheld.mutex);
    return handheld.stopping;
}

// A pause of the handheld's own, cut short when the handheld is stopped.
void pauseUnlessStopped(Handheld& handheld, unsigned int milliseconds)
{
    std::unique_lock<std::mutex> lock(handheld.mutex);
    handheld.wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return handheld.stopping; });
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
        number = qdlink::nextPacketNumber(number);
        send(handheld, bankByteMessage(number, bank[i]));
        if (shortEvery != 0 && (i + 1) % shortEvery == 0) {
            send(handheld, shortBankMessage(number));
        }
        if (i + 1 == handheld.config.device.bankPauseAfterByte) {
            pauseUnlessStopped(handheld, handheld.config.device.bankPauseMs);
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
        const DeviceAnswer answer = answerMessage(handheld.config.device, handheld.device, message);
        if (answer.delayMs != 0) {
            pauseUnlessStopped(handheld, answer.delayMs);
        }
        for (const Bytes& reply : answer.replies) {
            send(handheld, reply);
        }
        if (answer.startBank) {
            sendBank(handheld);
        }
    }
}

} // namespace

Handheld* startHandheld(const HandheldConfig& config)
{
    auto* handheld = new Handheld;
    handheld->config = config;
    try {
        handheld->out = new RtMidiOut(RtMidi::UNIX_JACK, config.clientName);
        handheld->in = new RtMidiIn(RtMidi::UNIX_JACK, config.clientName, 1000);
        handheld->in->ignoreTypes(/*midiSysex=*/false, /*midiTime=*/false, /*midiSense=*/false);
        handheld->in->setCallback(onMessage, handheld);
        handheld->out->openVirtualPort("out");
        handheld->in->openVirtualPort("in");
    } catch (...) {
        delete handheld->in;
        delete handheld->out;
        delete handheld;
        throw;
    }
    handheld->worker = std::thread(answerLoop, std::ref(*handheld));
    return handheld;
}

void stopHandheld(Handheld* handheld)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->stopping = true;
    }
    handheld->wake.notify_one();
    handheld->worker.join();
    handheld->in->closePort();
    handheld->out->closePort();
    std::this_thread::sleep_for(teardownPause);
    delete handheld->in;
    delete handheld->out;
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
