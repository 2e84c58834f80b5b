/*
 * Gives the simulated device an ALSA client with two ports, and looks up the ports of other
 * clients. Incoming events go from readLoop through eventBytes and the message assembler to the
 * handler; outgoing bytes go through the encoder in sendSequencerMessage and then to outputEvent.
 * The decoder is used by the reading thread alone once it runs, while senders share the encoder
 * under sendMutex. What openSequencerPorts returns is given back with closeSequencerPorts, which
 * ends the thread before it frees what the thread uses.
 */
#include "sim/sequencer_ports.h"

#include "sim/midi_message_assembler.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// Room for the longest message sent here in one sequencer event; longer
// SysEx goes out in several events, as the kernel's own ports send it.
constexpr std::size_t encoderBufferSize = 256;
// A decoded channel or system common event is at most three bytes.
constexpr std::size_t decodedEventSize = 16;
// How long and how often a message is offered to a reader whose queue is full.
constexpr auto fullReaderLimit = std::chrono::seconds(2);
// With at least 200 microseconds between tries, two seconds allow at most 10,000 retries of one
// event.
constexpr auto fullReaderRetry = std::chrono::microseconds(200);

} // namespace

struct SequencerPorts {
    snd_seq_t* sequencer = nullptr;
    int inPort = -1;
    int outPort = -1;
    std::string clientName;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    // Held for a whole message, so that the events of two long SysEx messages do not mix and the
    // encoder, which keeps state between calls, sees one message at a time.
    std::mutex sendMutex;
    int stopEvent = -1; // written once to end the reading thread
    std::thread reader;
    MessageHandler handler = nullptr;
    void* context = nullptr;
};

namespace {

std::string portName(const std::string& client, const std::string& port, int clientNumber, int portNumber)
{
    return client + ":" + port + " " + std::to_string(clientNumber) + ":" + std::to_string(portNumber);
}

// The bytes that one event carries, in MIDI's own form.
std::vector<unsigned char> eventBytes(SequencerPorts& ports, const snd_seq_event_t& event)
{
    // SysEx is copied straight from the event, since its length can exceed the small decode
    // buffer. The pointer leads into memory of the library that the next input may reuse, hence
    // the copy. One event may hold only a piece of a message; the assembler in readLoop joins the
    // pieces.
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        const auto* data = static_cast<const unsigned char*>(event.data.ext.ptr);
        return {data, data + event.data.ext.len};
    }
    unsigned char buffer[decodedEventSize];
    const long count = snd_midi_event_decode(ports.decoder, buffer, sizeof buffer, &event);
    if (count <= 0) {
        return {}; // not a MIDI message: a subscription notice, for instance
    }
    return {buffer, buffer + count};
}

// Delivers one event. The kernel refuses it (EAGAIN) while a reader's queue
// is full; a cable would carry it a little later, so it waits and tries
// again, for a bounded time.
void outputEvent(snd_seq_t* sequencer, snd_seq_event_t& event)
{
    // Each event has its own limit, so a message split into several events can wait longer in
    // total. The caller holds sendMutex meanwhile, and other senders wait with it.
    const auto deadline = std::chrono::steady_clock::now() + fullReaderLimit;
    int result = 0;
    while ((result = snd_seq_event_output_direct(sequencer, &event)) == -EAGAIN &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(fullReaderRetry);
    }
    if (result < 0) {
        std::fprintf(stderr, "quindrel-sim: a message was lost: %s\n", snd_strerror(result));
    }
}

void readLoop(SequencerPorts& ports)
{
    const int count = snd_seq_poll_descriptors_count(ports.sequencer, POLLIN);
    // One entry more than ALSA asks for: with a count of 1 there are two, the sequencer's at index
    // 0 and the stop event at index 1.
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    snd_seq_poll_descriptors(ports.sequencer, fds.data(), static_cast<unsigned int>(count), POLLIN);
    fds.back() = {ports.stopEvent, POLLIN, 0};
    // Lives outside the loop, so a SysEx whose events arrive in different rounds of poll is still
    // joined.
    MessageAssembler assembler;
    std::vector<std::vector<unsigned char>> messages;
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue; // interrupted by a signal
        }
        // Checked before any input, so events that are ready together with the stop are not
        // delivered.
        if (fds.back().revents != 0) {
            return;
        }
        // Takes everything the kernel has ready, then what the library buffered.
        do {
            snd_seq_event_t* event = nullptr;
            // The handle is in blocking mode, so this is called only after poll reported something
            // or while the library's own buffer still holds events. The 0 given to the pending
            // check below keeps it to that buffer, without fetching more from the kernel.
            if (snd_seq_event_input(ports.sequencer, &event) < 0 || event == nullptr) {
                break;
            }
            for (unsigned char byte : eventBytes(ports, *event)) {
                assembleByte(assembler, byte, messages);
            }
        } while (snd_seq_event_input_pending(ports.sequencer, 0) > 0);
        for (const std::vector<unsigned char>& message : messages) {
            ports.handler(message, ports.context);
        }
        messages.clear();
    }
}

// Also takes a half-built object: the null and -1 defaults mark what was never created. The
// reading thread must be joined or never started, as deleting a joinable std::thread ends the
// program.
void freePorts(SequencerPorts* ports)
{
    if (ports->encoder != nullptr) {
        snd_midi_event_free(ports->encoder);
    }
    if (ports->decoder != nullptr) {
        snd_midi_event_free(ports->decoder);
    }
    if (ports->sequencer != nullptr) {
        snd_seq_close(ports->sequencer);
    }
    if (ports->stopEvent >= 0) {
        close(ports->stopEvent);
    }
    delete ports;
}

} // namespace

SequencerPorts* openSequencerPorts(const std::string& clientName, MessageHandler handler, void* context,
                                   std::string& error)
{
    auto* ports = new SequencerPorts;
    ports->clientName = clientName;
    ports->handler = handler;
    ports->context = context;
    int result = snd_seq_open(&ports->sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (result < 0) {
        ports->sequencer = nullptr;
        error = std::string("cannot open the ALSA sequencer: ") + snd_strerror(result);
        freePorts(ports);
        return nullptr;
    }
    snd_seq_set_client_name(ports->sequencer, clientName.c_str());
    constexpr unsigned int portType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    // Capabilities are named from the other programs' side: WRITE lets them send to this port, and
    // the SUBS_ flag lets them do so through a subscription. The port "out" below mirrors this
    // with READ.
    ports->inPort = snd_seq_create_simple_port(ports->sequencer, "in",
                                               SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, portType);
    ports->outPort = snd_seq_create_simple_port(ports->sequencer, "out",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, portType);
    ports->stopEvent = eventfd(0, EFD_CLOEXEC);
    // The checks run left to right and stop at the first failure, so a later converter may still
    // be null when freePorts runs.
    if (ports->inPort < 0 || ports->outPort < 0 || snd_midi_event_new(encoderBufferSize, &ports->encoder) < 0 ||
        snd_midi_event_new(decodedEventSize, &ports->decoder) < 0 || ports->stopEvent < 0) {
        error = "cannot create the sequencer ports of " + clientName;
        freePorts(ports);
        return nullptr;
    }
    // Every decoded event with its own status byte: no running status.
    snd_midi_event_no_status(ports->decoder, 1);
    // Started last, because readLoop uses the sequencer, the decoder and the stop event at once.
    ports->reader = std::thread(readLoop, std::ref(*ports));
    return ports;
}

void sendSequencerMessage(SequencerPorts* ports, const std::vector<unsigned char>& message)
{
    std::lock_guard<std::mutex> lock(ports->sendMutex);
    std::size_t offset = 0;
    // One call of the encoder stops at each finished event, so the loop goes on from the bytes
    // used. A 3-byte note-on takes one round; a 600-byte SysEx goes out as events of 256, 256 and
    // 88 bytes.
    while (offset < message.size()) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        const long used = snd_midi_event_encode(ports->encoder, message.data() + offset,
                                                static_cast<long>(message.size() - offset), &event);
        if (used <= 0) {
            break;
        }
        offset += static_cast<std::size_t>(used);
        if (event.type == SND_SEQ_EVENT_NONE) {
            continue; // the encoder wants more bytes of this message
        }
        // The event is cleared in every round, so its addressing is set anew: from "out", to all
        // subscribers of that port, and past the queues for immediate delivery. A SysEx event
        // points into the encoder's buffer, so it has to be sent before the next encode call.
        snd_seq_ev_set_source(&event, ports->outPort);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        outputEvent(ports->sequencer, event);
    }
    // Drops what an incomplete message left in the encoder, so that its bytes do not run into the
    // next message.
    snd_midi_event_reset_encode(ports->encoder);
}

std::string sequencerInName(const SequencerPorts* ports)
{
    // The client number is asked from the open handle, since the kernel assigns it when the client
    // is opened.
    return portName(ports->clientName, "in", snd_seq_client_id(ports->sequencer), ports->inPort);
}

std::string sequencerOutName(const SequencerPorts* ports)
{
    return portName(ports->clientName, "out", snd_seq_client_id(ports->sequencer), ports->outPort);
}

// Not to be called from the message handler: that runs on the reading thread, which would then
// join itself. Nor may a send still be running, as the mutex and encoder are freed here.
void closeSequencerPorts(SequencerPorts* ports)
{
    eventfd_write(ports->stopEvent, 1);
    ports->reader.join();
    freePorts(ports);
}

SequencerPort findClientPort(const std::string& clientName)
{
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return {};
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&info);
    SequencerPort found;
    snd_seq_client_info_set_client(client, -1);
    while (found.client < 0 && snd_seq_query_next_client(sequencer, client) >= 0) {
        if (clientName != snd_seq_client_info_get_name(client)) {
            continue;
        }
        // The port query stays within the client set here, and the port number -1 makes it begin
        // at port 0.
        snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(info, -1);
        if (snd_seq_query_next_port(sequencer, info) >= 0) {
            found.client = snd_seq_port_info_get_client(info);
            found.port = snd_seq_port_info_get_port(info);
            found.name = portName(clientName, snd_seq_port_info_get_name(info), found.client, found.port);
        }
    }
    snd_seq_close(sequencer);
    return found;
}

std::vector<std::string> sequencerPortNames()
{
    std::vector<std::string> names;
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return names;
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* info = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&info);
    snd_seq_client_info_set_client(client, -1);
    // The outer query steps through clients and the inner one through the ports of each, so names
    // come out in order of client number, then port number.
    while (snd_seq_query_next_client(sequencer, client) >= 0) {
        snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(sequencer, info) >= 0) {
            names.push_back(portName(snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(info),
                                     snd_seq_port_info_get_client(info), snd_seq_port_info_get_port(info)));
        }
    }
    snd_seq_close(sequencer);
    return names;
}
