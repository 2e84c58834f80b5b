#include "link/alsa/rawmidi_overruns.h"

#include <chrono>
#include <fstream>
#include <sstream>

#ifdef QDLINK_WITH_ALSA
#include <alsa/asoundlib.h>
#endif

namespace qdlink {

const char* const inInterfaceDriver = "in the MIDI interface's driver";

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds lookInterval{50};
// Ports of a card's sequencer client per raw MIDI device (256 ports over at
// most 8 devices).
constexpr int portsPerDevice = 32;

struct Watch {
    std::string procFile; // empty: nothing watched
    int subdevice = 0;
    unsigned long seen = 0;
    Clock::time_point lastLook;
};

// The program's thread's own.
Watch watch;

std::optional<unsigned long> readOverruns(const Watch& watched)
{
    std::ifstream file(watched.procFile);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return inputOverruns(text.str(), watched.subdevice);
}

// The card of a kernel client of the sequencer: the client that the card's
// driver made for its raw MIDI devices.
std::optional<int> cardOfKernelClient(int client)
{
#ifdef QDLINK_WITH_ALSA
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) {
        return std::nullopt;
    }
    std::optional<int> card;
    snd_seq_client_info_t* info = nullptr;
    if (snd_seq_client_info_malloc(&info) == 0) {
        if (snd_seq_get_any_client_info(sequencer, client, info) == 0 &&
            snd_seq_client_info_get_type(info) == SND_SEQ_KERNEL_CLIENT && snd_seq_client_info_get_card(info) >= 0) {
            card = snd_seq_client_info_get_card(info);
        }
        snd_seq_client_info_free(info);
    }
    snd_seq_close(sequencer);
    return card;
#else
    static_cast<void>(client);
    return std::nullopt;
#endif
}

} // namespace

std::optional<SequencerAddress> listedSequencerAddress(const std::string& listedName)
{
    const std::size_t space = listedName.rfind(' ');
    if (space == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream address(listedName.substr(space + 1));
    SequencerAddress parsed{};
    char colon = 0;
    if (!(address >> parsed.client >> colon >> parsed.port) || colon != ':' || parsed.client < 0 || parsed.port < 0 ||
        address.peek() != std::char_traits<char>::eof()) {
        return std::nullopt;
    }
    return parsed;
}

RawMidiInput rawMidiInputOfPort(int port)
{
    return {port / portsPerDevice, port % portsPerDevice};
}

std::optional<unsigned long> inputOverruns(const std::string& procText, int subdevice)
{
    std::istringstream lines(procText);
    const std::string header = "Input " + std::to_string(subdevice);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ') {
            inSection = line == header;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (!inSection || colon == std::string::npos || line.find("Overruns") >= colon) {
            continue;
        }
        std::istringstream value(line.substr(colon + 1));
        unsigned long count = 0;
        if (value >> count) {
            return count;
        }
    }
    return std::nullopt;
}

void watchRawMidiOverruns(const std::string& listedName)
{
    watch = Watch{};
    const std::optional<SequencerAddress> address = listedSequencerAddress(listedName);
    if (!address) {
        return;
    }
    const std::optional<int> card = cardOfKernelClient(address->client);
    if (!card) {
        return;
    }
    const RawMidiInput input = rawMidiInputOfPort(address->port);
    Watch started;
    started.procFile = "/proc/asound/card" + std::to_string(*card) + "/midi" + std::to_string(input.device);
    started.subdevice = input.subdevice;
    const std::optional<unsigned long> count = readOverruns(started);
    if (!count) {
        return;
    }
    started.seen = *count;
    started.lastLook = Clock::now();
    watch = started;
}

void noteRawMidiOverruns(InputQueue& queue, bool now)
{
    if (watch.procFile.empty()) {
        return;
    }
    const Clock::time_point time = Clock::now();
    if (!now && time - watch.lastLook < lookInterval) {
        return;
    }
    watch.lastLook = time;
    const std::optional<unsigned long> count = readOverruns(watch);
    if (!count) {
        return;
    }
    // A count below the last one is that of a device opened anew, which
    // counts from 0.
    if (*count < watch.seen ? *count > 0 : *count > watch.seen) {
        countLostMessages(queue, inInterfaceDriver, unknownLossCount);
    }
    watch.seen = *count;
}

void endRawMidiOverrunWatch()
{
    watch = Watch{};
}

} // namespace qdlink
