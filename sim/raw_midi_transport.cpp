// The handheld on the far side of a raw MIDI device such as snd-virmidi's
// /dev/snd/midiC0D0: what a program sends to the device's sequencer port
// ("VirMIDI 0-0") arrives here as bytes, as it would leave a USB MIDI
// interface on its cable, and the bytes written here come out of that port,
// split and joined into sequencer events by the kernel. At wire speed every
// byte is written once the cable has carried it. The gadget's side of a USB
// MIDI interface (tests/alsa-vm/usb-interface) is such a device too, whose
// port programs reach as the interface's client; when its cable is pulled
// the device goes, and it is opened again once it is back.
#include "sim/reader_thread.h"
#include "sim/sequencer_names.h"
#include "sim/transport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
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

// While the device is gone, as when the cable of a USB MIDI interface is
// pulled, it is looked for this often: a cable plugged in again brings the
// device back in about 0.7 s under emulation.
constexpr std::chrono::milliseconds reopenInterval{100};
// A write waits this long at a time for room in a full device, as the
// gadget's is once no program reads the interface, then looks whether the
// handheld stops.
constexpr int roomWaitMs = 50;
constexpr int openFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;

class RawMidiTransport final : public Transport {
public:
    RawMidiTransport(const HandheldConfig& config, Handheld& handheld);
    ~RawMidiTransport() override;
    HandheldPortNames portNames() const override;

private:
    bool readBytes(std::vector<pollfd>& descriptors, Bytes& bytes);
    void writeAll(const Bytes& bytes);
    // Says, once per loss, that the device is gone; under deviceMutex_.
    void noteLoss(int error);
    // Closes the gone device and opens it again once it is back; false
    // when the transport closes first.
    bool reopenDevice(int& descriptor);

    Handheld& handheld_;
    std::string devicePath_;
    std::mutex deviceMutex_; // over device_ and gone_, and every write
    int device_ = -1;        // -1 while the device is gone
    bool gone_ = false;      // the loss has been told
    std::atomic<bool> closing_{false};
    SequencerPort sequencerPort_; // the kernel's port that programs use
    std::optional<ReaderThread> reader_;
    std::thread sender_;
};

RawMidiTransport::RawMidiTransport(const HandheldConfig& config, Handheld& handheld)
    : handheld_(handheld), devicePath_(config.rawDevice)
{
    device_ = open(devicePath_.c_str(), openFlags);
    if (device_ < 0) {
        throw std::runtime_error("cannot open " + devicePath_ + ": " + std::strerror(errno));
    }
    const std::string clientName =
        config.farClientName.empty() ? virmidiClientName(devicePath_) : config.farClientName;
    if (!clientName.empty()) {
        sequencerPort_ = findClientPort(clientName);
    }
    try {
        reader_.emplace(std::vector<pollfd>{{device_, POLLIN, 0}},
                        [this](std::vector<pollfd>& descriptors, Bytes& bytes) { return readBytes(descriptors, bytes); },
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
    closing_ = true;
    sender_.join();
    reader_.reset();
    if (device_ >= 0) {
        close(device_);
    }
}

HandheldPortNames RawMidiTransport::portNames() const
{
    // Both directions go through the device's one sequencer port.
    return {sequencerPort_.name, sequencerPort_.name};
}

bool RawMidiTransport::readBytes(std::vector<pollfd>& descriptors, Bytes& bytes)
{
    pollfd& device = descriptors.front();
    int error = ENODEV;
    if ((device.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
        unsigned char buffer[4096];
        const ssize_t count = read(device.fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.insert(bytes.end(), buffer, buffer + count);
            return true;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return true;
        }
        if (count < 0) {
            error = errno;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(deviceMutex_);
        noteLoss(error);
    }
    return reopenDevice(device.fd);
}

void RawMidiTransport::noteLoss(int error)
{
    if (!gone_) {
        gone_ = true;
        reportLoss(handheld_, "the raw MIDI device " + devicePath_ + " is gone (" + std::strerror(error) +
                                  "): what the handheld sends is lost until it is back");
    }
}

bool RawMidiTransport::reopenDevice(int& descriptor)
{
    {
        const std::lock_guard<std::mutex> lock(deviceMutex_);
        close(device_);
        device_ = -1;
    }
    int reopened = -1;
    while (reopened < 0) {
        if (closing_) {
            return false;
        }
        std::this_thread::sleep_for(reopenInterval);
        reopened = open(devicePath_.c_str(), openFlags);
    }
    const std::lock_guard<std::mutex> lock(deviceMutex_);
    device_ = reopened;
    descriptor = reopened;
    gone_ = false;
    reportLoss(handheld_, "the raw MIDI device " + devicePath_ + " is back");
    return true;
}

void RawMidiTransport::writeAll(const Bytes& bytes)
{
    const std::lock_guard<std::mutex> lock(deviceMutex_);
    const unsigned char* next = bytes.data();
    std::size_t count = bytes.size();
    // While the device is gone the bytes go nowhere, as on a pulled cable.
    while (count > 0 && device_ >= 0) {
        const ssize_t written = write(device_, next, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                if (closing_) {
                    return;
                }
                pollfd room{device_, POLLOUT, 0};
                poll(&room, 1, roomWaitMs);
                continue;
            }
            noteLoss(errno);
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
