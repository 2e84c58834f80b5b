// The handheld on the ALSA sequencer: one client with a port "in", to which
// programs write, and a port "out", which they read.
#include "sim/reader_thread.h"
#include "sim/sequencer_names.h"
#include "sim/transport.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

// Room for the longest message sent here in one sequencer event; longer
// SysEx goes out in several events, as the kernel's own ports send it.
constexpr std::size_t encoderBufferSize = 256;
// A decoded channel or system common event is at most three bytes.
constexpr std::size_t decodedEventSize = 16;
// How long and how often a message is offered to a reader whose queue is full.
constexpr auto fullReaderLimit = std::chrono::seconds(2);
constexpr auto fullReaderRetry = std::chrono::microseconds(200);

class AlsaSequencerTransport final : public Transport {
public:
    AlsaSequencerTransport(const HandheldConfig& config, Handheld& handheld);
    ~AlsaSequencerTransport() override;
    HandheldPortNames portNames() const override;

private:
    bool readEvents(Bytes& bytes);
    void send(const Bytes& message);
    void outputEvent(snd_seq_event_t& event);
    void freeAll();
    [[noreturn]] void fail(const std::string& what);

    Handheld& handheld_;
    std::string clientName_;
    snd_seq_t* sequencer_ = nullptr;
    int inPort_ = -1;
    int outPort_ = -1;
    snd_midi_event_t* encoder_ = nullptr; // the sender's
    snd_midi_event_t* decoder_ = nullptr; // the reader's
    std::optional<ReaderThread> reader_;
    std::thread sender_;
};

AlsaSequencerTransport::AlsaSequencerTransport(const HandheldConfig& config, Handheld& handheld)
    : handheld_(handheld), clientName_(config.clientName)
{
    const int result = snd_seq_open(&sequencer_, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (result < 0) {
        sequencer_ = nullptr;
        fail(std::string("cannot open the ALSA sequencer: ") + snd_strerror(result));
    }
    snd_seq_set_client_name(sequencer_, clientName_.c_str());
    constexpr unsigned int portType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    inPort_ = snd_seq_create_simple_port(sequencer_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                         portType);
    outPort_ = snd_seq_create_simple_port(sequencer_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                          portType);
    if (inPort_ < 0 || outPort_ < 0 || snd_midi_event_new(encoderBufferSize, &encoder_) < 0 ||
        snd_midi_event_new(decodedEventSize, &decoder_) < 0) {
        fail("cannot create the sequencer ports of " + clientName_);
    }
    // Every decoded event with its own status byte: no running status.
    snd_midi_event_no_status(decoder_, 1);
    const int count = snd_seq_poll_descriptors_count(sequencer_, POLLIN);
    std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
    snd_seq_poll_descriptors(sequencer_, descriptors.data(), static_cast<unsigned int>(count), POLLIN);
    try {
        reader_.emplace(descriptors, [this](std::vector<pollfd>&, Bytes& bytes) { return readEvents(bytes); },
                        handheld_);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }
    sender_ = std::thread(runSender, std::ref(handheld_), [this](const Bytes& message) { send(message); },
                          /*byteStream=*/false);
}

void AlsaSequencerTransport::freeAll()
{
    if (encoder_ != nullptr) {
        snd_midi_event_free(encoder_);
    }
    if (decoder_ != nullptr) {
        snd_midi_event_free(decoder_);
    }
    if (sequencer_ != nullptr) {
        snd_seq_close(sequencer_);
    }
}

void AlsaSequencerTransport::fail(const std::string& what)
{
    freeAll();
    throw std::runtime_error(what);
}

AlsaSequencerTransport::~AlsaSequencerTransport()
{
    sender_.join();
    reader_.reset();
    freeAll();
}

HandheldPortNames AlsaSequencerTransport::portNames() const
{
    const int client = snd_seq_client_id(sequencer_);
    return {sequencerPortName(clientName_, "out", client, outPort_),
            sequencerPortName(clientName_, "in", client, inPort_)};
}

// Takes everything the kernel has ready, then what the library buffered, as
// MIDI's own bytes.
bool AlsaSequencerTransport::readEvents(Bytes& bytes)
{
    do {
        snd_seq_event_t* event = nullptr;
        if (snd_seq_event_input(sequencer_, &event) < 0 || event == nullptr) {
            break;
        }
        if (event->type == SND_SEQ_EVENT_SYSEX) {
            const auto* data = static_cast<const unsigned char*>(event->data.ext.ptr);
            bytes.insert(bytes.end(), data, data + event->data.ext.len);
            continue;
        }
        unsigned char buffer[decodedEventSize];
        const long count = snd_midi_event_decode(decoder_, buffer, sizeof buffer, event);
        // Nothing for an event that is no MIDI message: a subscription notice, for instance.
        if (count > 0) {
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
    } while (snd_seq_event_input_pending(sequencer_, 0) > 0);
    return true;
}

// Delivers one event. The kernel refuses it (EAGAIN) while a reader's queue
// is full; a cable would carry it a little later, so it waits and tries
// again, for a bounded time.
void AlsaSequencerTransport::outputEvent(snd_seq_event_t& event)
{
    const auto deadline = std::chrono::steady_clock::now() + fullReaderLimit;
    int result = 0;
    while ((result = snd_seq_event_output_direct(sequencer_, &event)) == -EAGAIN &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(fullReaderRetry);
    }
    if (result < 0) {
        reportLoss(handheld_, std::string("a message was lost: ") + snd_strerror(result));
    }
}

// Sends one message from the port "out" to every program that reads it.
void AlsaSequencerTransport::send(const Bytes& message)
{
    std::size_t offset = 0;
    while (offset < message.size()) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used = snd_midi_event_encode(encoder_, message.data() + offset,
                                                static_cast<long>(message.size() - offset), &event);
        if (used <= 0) {
            break;
        }
        offset += static_cast<std::size_t>(used);
        if (event.type == SND_SEQ_EVENT_NONE) {
            continue; // the encoder wants more bytes of this message
        }
        snd_seq_ev_set_source(&event, static_cast<unsigned char>(outPort_));
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        outputEvent(event);
    }
    snd_midi_event_reset_encode(encoder_);
}

} // namespace

std::unique_ptr<Transport> openAlsaSequencerTransport(const HandheldConfig& config, Handheld& handheld)
{
    return std::make_unique<AlsaSequencerTransport>(config, handheld);
}

} // namespace sim
