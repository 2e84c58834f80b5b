#include "tests/support/winmm_port_names.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>

namespace {

// The longest device name that Windows' MIDI capabilities hold, with its
// terminating zero (MAXPNAMELEN).
constexpr std::size_t deviceNameSize = 32;

// Wine's name of a device: client and port name, or the port's alone.
std::string deviceName(const char* client, const char* port)
{
    if (std::strlen(client) + std::strlen(port) + 3 < deviceNameSize) {
        return std::string(client) + " - " + port;
    }
    return std::string(port).substr(0, deviceNameSize - 1);
}

} // namespace

std::string winmmPortName(const std::string& sequencerName)
{
    // RtMidi ends an ALSA port's name with "client:port" in numbers.
    int wantedClient = -1;
    int wantedPort = -1;
    const std::size_t numbers = sequencerName.rfind(' ');
    if (numbers == std::string::npos ||
        std::sscanf(sequencerName.c_str() + numbers + 1, "%d:%d", &wantedClient, &wantedPort) != 2) {
        return "";
    }
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
        return "";
    }
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Devices before it in its list: the readable ports are Windows' inputs,
    // the writable ones its outputs. The system client's ports are no devices.
    unsigned int readable = 0;
    unsigned int writable = 0;
    std::string name;
    snd_seq_client_info_set_client(client, -1);
    while (name.empty() && snd_seq_query_next_client(sequencer, client) >= 0) {
        const int clientNumber = snd_seq_client_info_get_client(client);
        if (clientNumber == SND_SEQ_CLIENT_SYSTEM) {
            continue;
        }
        snd_seq_port_info_set_client(port, clientNumber);
        snd_seq_port_info_set_port(port, -1);
        while (name.empty() && snd_seq_query_next_port(sequencer, port) >= 0) {
            const unsigned int capability = snd_seq_port_info_get_capability(port);
            const bool reads = (capability & SND_SEQ_PORT_CAP_READ) != 0;
            const bool writes = (capability & SND_SEQ_PORT_CAP_WRITE) != 0;
            if (clientNumber == wantedClient && snd_seq_port_info_get_port(port) == wantedPort) {
                name = deviceName(snd_seq_client_info_get_name(client), snd_seq_port_info_get_name(port)) + " " +
                       std::to_string(reads ? readable : writable);
            }
            readable += reads ? 1 : 0;
            writable += writes ? 1 : 0;
        }
    }
    snd_seq_close(sequencer);
    return name;
}
