/*
 * Plays the handheld on live ALSA ports with a single worker thread. The port's reading thread
 * calls takeMessage, which logs and queues each message; the worker takes it from the queue, works
 * out the answer and sends it. The callers' functions and both threads share the queues, log and
 * flags under one mutex, and `wake` tells the worker of new work or a stop. Sending and wire
 * delays happen without the mutex, so messages can still be queued meanwhile.
 */
#include "sim/alsa_handheld.h"

#include "sim/raw_midi_port.h"
#include "sim/sequencer_ports.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// 10 bits per byte at 31250 baud.
constexpr unsigned int wireMicrosecondsPerByte = 320;

using Clock = std::chrono::steady_clock;

} // namespace

// Exactly one of `sequencer` and `raw` is set once startAlsaHandheld has succeeded, and the
// functions below tell the back end by testing `raw`. `config` is written before the worker starts
// and only read afterwards, so it needs no lock.
struct AlsaHandheld {
    HandheldConfig config;
    SequencerPorts* sequencer = nullptr; // AlsaSequencer
    RawMidiPort* raw = nullptr;          // RawMidi
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Bytes> incoming;
    std::deque<Bytes> unasked;
    std::vector<ReceivedMessage> log;
    // Used without the mutex, which holds only as long as no other thread touches it.
    DeviceState device; // the worker's own
    bool stopping = false;
    bool bankDone = false;
    Clock::time_point start = Clock::now();
};

namespace {

// Runs on the ports' reading thread.
void takeMessage(const Bytes& message, void* context)
{
    auto* handheld = static_cast<AlsaHandheld*>(context);
    const double seconds = std::chrono::duration<double>(Clock::now() - handheld->start).count();
    {
        // Covers both queues' worth of bookkeeping, so a reader of the log never sees it half
        // changed. The lock ends before the notification, so the woken worker need not wait for
        // it.
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->log.push_back({seconds, message});
        handheld->incoming.push_back(message);
    }
    handheld->wake.notify_one();
}

void wireDelay(const AlsaHandheld& handheld, std::size_t length)
{
    if (handheld.config.wireSpeed) {
        // At 320 us per byte, a 10-byte message takes 3200 us.
        std::this_thread::sleep_for(std::chrono::microseconds(wireMicrosecondsPerByte * length));
    }
}

void send(AlsaHandheld& handheld, const Bytes& message)
{
    if (handheld.raw != nullptr) {
        sendRawMidiMessage(handheld.raw, message); // paces its own bytes
    } else {
        wireDelay(handheld, message.size());
        sendSequencerMessage(handheld.sequencer, message);
    }
}

bool stopRequested(AlsaHandheld& handheld)
{
    std::lock_guard<std::mutex> lock(handheld.mutex);
    return handheld.stopping;
}

// A pause of the handheld's own, cut short when the handheld is stopped.
void pauseUnlessStopped(AlsaHandheld& handheld, unsigned int milliseconds)
{
    std::unique_lock<std::mutex> lock(handheld.mutex);
    // A message that arrives during the pause also signals `wake`, but the predicate sends the
    // worker back to sleep for the time left. That message is not lost: answerLoop tests the
    // queues themselves before it waits.
    handheld.wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return handheld.stopping; });
}

// Sends the bank a message at a time, with the gap before each, and the
// bank's own pause after byte bankPauseAfterByte and the short message that
// may follow it.
void sendBank(AlsaHandheld& handheld)
{
    const DeviceOptions& device = handheld.config.device;
    const std::vector<Bytes> messages = bankMessages(device);
    std::size_t bytesSent = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // A stop is noticed between messages, so a long bank does not hold up stopAlsaHandheld
        // until its end.
        if (stopRequested(handheld)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(handheld.config.bankGapMicroseconds));
        send(handheld, messages[i]);
        if (messageKind(messages[i]) == MessageKind::BytePacket) {
            ++bytesSent;
        }
        // With bankPauseAfterByte at 3, the third byte packet brings the count to 3. If a message
        // of another kind follows, byteNext is false and the pause waits until that message has
        // gone out too. The next byte packet raises the count to 4, so the pause is not repeated.
        const bool byteNext = i + 1 == messages.size() || messageKind(messages[i + 1]) == MessageKind::BytePacket;
        if (byteNext && bytesSent == device.bankPauseAfterByte) {
            pauseUnlessStopped(handheld, device.bankPauseMs);
        }
    }
    std::lock_guard<std::mutex> lock(handheld.mutex);
    // Reached only when the loop has run to its end; a stop noticed inside it leaves the flag
    // false. Nothing resets it, so it stays true through later banks.
    handheld.bankDone = true;
}

// The worker: sends unasked messages first, answers each received message
// once the cable would have carried it, and sends a requested bank.
void answerLoop(AlsaHandheld& handheld)
{
    for (;;) {
        Bytes message;
        bool isUnasked = false;
        {
            std::unique_lock<std::mutex> lock(handheld.mutex);
            // The predicate is tested before sleeping, so work queued before the worker got here
            // is found without a new signal.
            handheld.wake.wait(lock, [&] {
                return handheld.stopping || !handheld.incoming.empty() || !handheld.unasked.empty();
            });
            // Stopping comes before the queues: whatever still waits in them is dropped.
            if (handheld.stopping) {
                return;
            }
            isUnasked = !handheld.unasked.empty();
            std::deque<Bytes>& queue = isUnasked ? handheld.unasked : handheld.incoming;
            // Moved out under the lock, so the slow sending below works on the worker's own copy.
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
            // Runs on this same thread, so messages that arrive during a bank stay queued until it
            // is over.
            sendBank(handheld);
        }
    }
}

} // namespace

AlsaHandheld* startAlsaHandheld(const HandheldConfig& config)
{
    auto* handheld = new AlsaHandheld;
    handheld->config = config;
    std::string error;
    if (config.backEnd == HandheldBackEnd::RawMidi) {
        // The reading thread may call takeMessage as soon as the port opens, before the worker
        // exists. Such messages wait in `incoming`.
        handheld->raw = openRawMidiPort(config.rawDevice, config.wireSpeed, takeMessage, handheld, error);
    } else {
        handheld->sequencer = openSequencerPorts(config.clientName, takeMessage, handheld, error);
    }
    if (handheld->raw == nullptr && handheld->sequencer == nullptr) {
        delete handheld;
        throw std::runtime_error(error);
    }
    // Started last, because send picks the port by `raw` and `sequencer`, which must be set by
    // then.
    handheld->worker = std::thread(answerLoop, std::ref(*handheld));
    return handheld;
}

// The order matters: the worker is joined before its port closes, since it may still be sending,
// and the handheld is deleted after the port, whose callback writes to it. The pointer is invalid
// afterwards.
void stopAlsaHandheld(AlsaHandheld* handheld)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->stopping = true;
    }
    handheld->wake.notify_one();
    handheld->worker.join();
    if (handheld->raw != nullptr) {
        closeRawMidiPort(handheld->raw);
    } else {
        closeSequencerPorts(handheld->sequencer);
    }
    delete handheld;
}

HandheldPortNames alsaHandheldPortNames(AlsaHandheld* handheld)
{
    if (handheld->raw != nullptr) {
        // Both directions go through the device's one sequencer port.
        return {rawMidiPortName(handheld->raw), rawMidiPortName(handheld->raw)};
    }
    return {sequencerOutName(handheld->sequencer), sequencerInName(handheld->sequencer)};
}

std::vector<ReceivedMessage> alsaReceivedMessages(AlsaHandheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    // The copy is made while the lock is held, so the caller can read it while new messages
    // arrive.
    return handheld->log;
}

void sendFromAlsaHandheld(AlsaHandheld* handheld, const Bytes& message)
{
    {
        std::lock_guard<std::mutex> lock(handheld->mutex);
        handheld->unasked.push_back(message);
    }
    handheld->wake.notify_one();
}

bool alsaBankSent(AlsaHandheld* handheld)
{
    std::lock_guard<std::mutex> lock(handheld->mutex);
    return handheld->bankDone;
}
