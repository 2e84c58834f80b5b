/*
 * Gives a transport one reading thread: poll wakes it, the transport's callback appends bytes, the
 * assembler joins them, and whole messages go to the handheld until the stop event or the callback
 * ends the loop.
 */
#include "sim/reader_thread.h"

#include "sim/midi_message_assembler.h"
#include "sim/transport.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace sim {

ReaderThread::ReaderThread(std::vector<pollfd> descriptors, ReadBytes read, Handheld& handheld)
    : descriptors_(std::move(descriptors)), read_(std::move(read)), handheld_(handheld)
{
    stopEvent_ = eventfd(0, EFD_CLOEXEC);
    if (stopEvent_ < 0) {
        throw std::runtime_error(std::string("no eventfd: ") + std::strerror(errno));
    }
    // Must stay last: run looks for the stop event with back().
    descriptors_.push_back({stopEvent_, POLLIN, 0});
    thread_ = std::thread(&ReaderThread::run, this);
}

ReaderThread::~ReaderThread()
{
    // Nothing reads the event back, so it stays readable, and a stop written while the callback
    // runs is seen at the next poll.
    eventfd_write(stopEvent_, 1);
    thread_.join();
    close(stopEvent_);
}

void ReaderThread::run()
{
    MessageAssembler assembler;
    std::vector<Bytes> messages;
    Bytes bytes;
    for (;;) {
        if (poll(descriptors_.data(), descriptors_.size(), -1) < 0) {
            continue; // interrupted by a signal
        }
        if (descriptors_.back().revents != 0) {
            return;
        }
        // Taken before the read, so all messages completed by one read share this time.
        const double at = steadyMicroseconds();
        bytes.clear();
        const bool open = read_(descriptors_, bytes);
        for (unsigned char byte : bytes) {
            assembleByte(assembler, byte, messages);
        }
        for (const Bytes& message : messages) {
            handheldReceived(handheld_, message, at);
        }
        messages.clear();
        if (!open) {
            return;
        }
    }
}

} // namespace sim
