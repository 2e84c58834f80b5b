#include "sim/midi_message_assembler.h"

#include "protocol/sysex_framing.h"

using qdlink::sysexEnd;
using qdlink::sysexStart;

namespace sim {

namespace {

constexpr unsigned char firstSystem = 0xF0;
constexpr unsigned char firstRealTime = 0xF8;

bool isStatus(unsigned char byte)
{
    return (byte & 0x80) != 0;
}

// Length of a message by its status byte, the status byte included.
std::size_t messageLength(unsigned char status)
{
    if (status < firstSystem) {
        const unsigned char kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 2 : 3; // program change and channel pressure have one data byte
    }
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    default: // tune request and the undefined F4, F5
        return 1;
    }
}

void handOut(MessageAssembler& assembler, std::vector<std::vector<unsigned char>>& complete)
{
    complete.push_back(std::move(assembler.message));
    assembler.message.clear();
    assembler.expected = 0;
}

void startMessage(MessageAssembler& assembler, unsigned char status)
{
    assembler.message.assign(1, status);
    assembler.expected = status == sysexStart ? 0 : messageLength(status);
}

} // namespace

void assembleByte(MessageAssembler& assembler, unsigned char byte,
                  std::vector<std::vector<unsigned char>>& complete)
{
    if (byte >= firstRealTime) {
        complete.push_back({byte});
        return;
    }
    const bool inSysex = !assembler.message.empty() && assembler.message.front() == sysexStart;
    if (byte == sysexEnd) {
        if (inSysex) {
            assembler.message.push_back(byte);
            handOut(assembler, complete);
        }
        return; // an end byte without a start carries nothing
    }
    if (isStatus(byte)) {
        if (inSysex) {
            handOut(assembler, complete);
        }
        // System common messages cancel running status.
        assembler.runningStatus = byte < firstSystem ? byte : 0;
        startMessage(assembler, byte);
    } else if (!assembler.message.empty()) {
        assembler.message.push_back(byte);
    } else if (assembler.runningStatus != 0) {
        startMessage(assembler, assembler.runningStatus);
        assembler.message.push_back(byte);
    } else {
        return;
    }
    if (assembler.expected != 0 && assembler.message.size() == assembler.expected) {
        handOut(assembler, complete);
    }
}

} // namespace sim
