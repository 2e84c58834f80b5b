/*
 * Sends and receives whole MIDI messages through a raw MIDI device file. Opening a port starts a
 * thread that waits for input, puts the bytes together with a MessageAssembler and calls the
 * handler on that same thread. Sending happens on the caller's thread, under a mutex, at once or
 * at the pace of a MIDI cable. Closing wakes the thread through an eventfd and joins it before
 * anything is released.
 */
#include "sim/raw_midi_port.h"

#include "sim/midi_message_assembler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// 10 bits per byte at 31250 baud.
constexpr long cableNanosecondsPerByte = 320000;
constexpr long nanosecondsPerSecond = 1000000000;

} // namespace

// Owns both descriptors and the thread until closeRawMidiPort. The fields that the thread reads
// are set before it starts and not changed while it runs, so they need no lock.
struct RawMidiPort {
    int device = -1;
    bool cablePace = false;
    SequencerPort sequencerPort; // the kernel's port that programs use
    std::mutex sendMutex;
    int stopEvent = -1; // written once to end the reading thread
    std::thread reader;
    MessageHandler handler = nullptr;
    void* context = nullptr;
};

namespace {

void readLoop(RawMidiPort& port)
{
    pollfd fds[2] = {{port.device, POLLIN, 0}, {port.stopEvent, POLLIN, 0}};
    // Lives across reads, so a message split between two of them is still joined.
    MessageAssembler assembler;
    std::vector<std::vector<unsigned char>> messages;
    unsigned char buffer[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            continue; // interrupted by a signal
        }
        // The stop event is looked at before any input is read. An error or hang-up on the device
        // also ends the thread, while the port itself stays until it is closed.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            return;
        }
        const ssize_t count = read(port.device, buffer, sizeof buffer);
        for (ssize_t i = 0; i < count; ++i) {
            assembleByte(assembler, buffer[i], messages);
        }
        for (const std::vector<unsigned char>& message : messages) {
            // Runs on the reading thread, so a handler must not call closeRawMidiPort, which would
            // join its own thread.
            port.handler(message, port.context);
        }
        messages.clear();
    }
}

void writeAll(int device, const unsigned char* bytes, std::size_t count)
{
    // write may take only part of the bytes, so the rest is offered again until none is left.
    while (count > 0) {
        const ssize_t written = write(device, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "quindrel-sim: write to the raw MIDI device failed: %s\n", std::strerror(errno));
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void addNanoseconds(timespec& time, long nanoseconds)
{
    time.tv_nsec += nanoseconds;
    // One carry is enough while the added time is below a second: 999900000 + 320000 ns becomes
    // one second more and 220000 ns.
    if (time.tv_nsec >= nanosecondsPerSecond) {
        time.tv_nsec -= nanosecondsPerSecond;
        ++time.tv_sec;
    }
}

// The kernel's name for the sequencer client of /dev/snd/midiC<card>D<device>.
std::string virmidiClientName(const std::string& device)
{
    unsigned int card = 0;
    unsigned int number = 0;
    const char* name = std::strrchr(device.c_str(), '/');
    // "/dev/snd/midiC1D0" gives "Virtual Raw MIDI 1-0"; a file name of another form gives an empty
    // string, and no sequencer port is looked up.
    if (std::sscanf(name != nullptr ? name + 1 : device.c_str(), "midiC%uD%u", &card, &number) != 2) {
        return {};
    }
    return "Virtual Raw MIDI " + std::to_string(card) + "-" + std::to_string(number);
}

} // namespace

RawMidiPort* openRawMidiPort(const std::string& device, bool cablePace, MessageHandler handler, void* context,
                             std::string& error)
{
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    const int stopEvent = eventfd(0, EFD_CLOEXEC);
    if (stopEvent < 0) {
        error = std::string("no eventfd: ") + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    auto* port = new RawMidiPort;
    port->device = fd;
    port->cablePace = cablePace;
    port->stopEvent = stopEvent;
    port->handler = handler;
    port->context = context;
    const std::string clientName = virmidiClientName(device);
    if (!clientName.empty()) {
        port->sequencerPort = findClientPort(clientName);
    }
    // Started last, once every field that readLoop uses is set.
    port->reader = std::thread(readLoop, std::ref(*port));
    return port;
}

void sendRawMidiMessage(RawMidiPort* port, const std::vector<unsigned char>& message)
{
    // Held for the whole message, so that bytes of two senders do not mix; at cable pace a
    // three-byte message holds it for about 960 us.
    std::lock_guard<std::mutex> lock(port->sendMutex);
    if (!port->cablePace) {
        writeAll(port->device, message.data(), message.size());
        return;
    }
    // Each byte at its own moment, counted from the first, so that late
    // wake-ups do not add up.
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (unsigned char byte : message) {
        writeAll(port->device, &byte, 1);
        addNanoseconds(due, cableNanosecondsPerByte);
        // The deadline is absolute, so a sleep cut short by a signal is simply repeated without
        // lengthening the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
    }
}

std::string rawMidiPortName(const RawMidiPort* port)
{
    return port->sequencerPort.name;
}

void closeRawMidiPort(RawMidiPort* port)
{
    // The thread must have ended before the descriptors it polls are closed and the port is
    // deleted. No send may still be running, as the mutex goes too.
    eventfd_write(port->stopEvent, 1);
    port->reader.join();
    close(port->device);
    close(port->stopEvent);
    delete port;
}
