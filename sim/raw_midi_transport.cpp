// The handheld on the far side of a raw MIDI device such as snd-virmidi's
// /dev/snd/midiC0D0: what a program sends to the device's sequencer port
// ("VirMIDI 0-0") arrives here as bytes, as it would leave a USB MIDI
// interface on its cable, and the bytes written here come out of that port,
// split and joined into sequencer events by the kernel. At wire speed every
// byte is written once the cable has carried it.
#include "sim/reader_thread.h"
#include "sim/sequencer_names.h"
#include "sim/transport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// The kernel's name for the sequencer client of /dev/snd/midiC<card>D<device>.
std::string virmidiClientName(const std::string& device)
{
    unsigned int card = 0;
    unsigned int number = 0;
    const char* name = std::strrchr(device.c_str(), '/');
    if (std::sscanf(name != nullptr ? name + 1 : device.c_str(), "midiC%uD%u", &card, &number) != 2) {
        return {};
    }
    return "Virtual Raw MIDI " + std::to_string(card) + "-" + std::to_string(number);
}

class RawMidiTransport final : public Transport {
public:
    RawMidiTransport(const HandheldConfig& config, Handheld& handheld);
    ~RawMidiTransport() override;
    HandheldPortNames portNames() const override;

private:
    bool readBytes(const std::vector<pollfd>& ready, Bytes& bytes);
    void writeAll(const Bytes& bytes);

    Handheld& handheld_;
    int device_ = -1;
    SequencerPort sequencerPort_; // the kernel's port that programs use
    std::optional<ReaderThread> reader_;
    std::thread sender_;
};

RawMidiTransport::RawMidiTransport(const HandheldConfig& config, Handheld& handheld) : handheld_(handheld)
{
    device_ = open(config.rawDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (device_ < 0) {
        throw std::runtime_error("cannot open " + config.rawDevice + ": " + std::strerror(errno));
    }
    const std::string clientName = virmidiClientName(config.rawDevice);
    if (!clientName.empty()) {
        sequencerPort_ = findClientPort(clientName);
    }
    try {
        reader_.emplace(std::vector<pollfd>{{device_, POLLIN, 0}},
                        [this](const std::vector<pollfd>& ready, Bytes& bytes) { return readBytes(ready, bytes); },
                        handheld_);
    } catch (const std::runtime_error&) {
        close(device_);
        throw;
    }
    sender_ = std::thread(runSender, std::ref(handheld_), [this](const Bytes& bytes) { writeAll(bytes); },
                          /*byteStream=*/true);
}

RawMidiTransport::~RawMidiTransport()
{
    sender_.join();
    reader_.reset();
    close(device_);
}

HandheldPortNames RawMidiTransport::portNames() const
{
    // Both directions go through the device's one sequencer port.
    return {sequencerPort_.name, sequencerPort_.name};
}

bool RawMidiTransport::readBytes(const std::vector<pollfd>& ready, Bytes& bytes)
{
    if ((ready.front().revents & (POLLERR | POLLHUP)) != 0) {
        return false;
    }
    unsigned char buffer[4096];
    const ssize_t count = read(device_, buffer, sizeof buffer);
    if (count > 0) {
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return true;
}

void RawMidiTransport::writeAll(const Bytes& bytes)
{
    const unsigned char* next = bytes.data();
    std::size_t count = bytes.size();
    while (count > 0) {
        const ssize_t written = write(device_, next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            reportLoss(handheld_, std::string("write to the raw MIDI device failed: ") + std::strerror(errno));
            return;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
}

} // namespace

std::unique_ptr<Transport> openRawMidiTransport(const HandheldConfig& config, Handheld& handheld)
{
    return std::make_unique<RawMidiTransport>(config, handheld);
}

} // namespace sim
