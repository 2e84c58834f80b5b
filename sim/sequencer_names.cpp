/*
 * Looks up ports on the ALSA sequencer and builds their listed names. Both lookups open a
 * short-lived client of their own, walk the other clients and their ports by number, and close it
 * again, so the results are a snapshot that later connections can outdate.
 */
#include "sim/sequencer_names.h"

#include <alsa/asoundlib.h>

namespace sim {

std::string sequencerPortName(const std::string& client, const std::string& port, int clientNumber,
                              int portNumber)
{
    return client + ":" + port + " " + std::to_string(clientNumber) + ":" + std::to_string(portNumber);
}

// Takes the lowest-numbered port, whatever its direction. A matching client without ports does not
// end the search, so a later client of the same name can still supply one. When the sequencer
// cannot be opened the result is the same as for no match: client -1 and an empty name.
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
    // Each query moves to the next number above the one set, so -1 makes client 0 the first
    // candidate.
    snd_seq_client_info_set_client(client, -1);
    while (found.client < 0 && snd_seq_query_next_client(sequencer, client) >= 0) {
        if (clientName != snd_seq_client_info_get_name(client)) {
            continue;
        }
        snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(info, -1);
        if (snd_seq_query_next_port(sequencer, info) >= 0) {
            found.client = snd_seq_port_info_get_client(info);
            found.port = snd_seq_port_info_get_port(info);
            found.name = sequencerPortName(clientName, snd_seq_port_info_get_name(info), found.client, found.port);
        }
    }
    snd_seq_close(sequencer);
    return found;
}

// The client opened here creates no port, so it adds no entry of its own. An empty list can also
// mean that the sequencer could not be opened.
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
    while (snd_seq_query_next_client(sequencer, client) >= 0) {
        snd_seq_port_info_set_client(info, snd_seq_client_info_get_client(client));
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(sequencer, info) >= 0) {
            names.push_back(sequencerPortName(snd_seq_client_info_get_name(client),
                                              snd_seq_port_info_get_name(info), snd_seq_port_info_get_client(info),
                                              snd_seq_port_info_get_port(info)));
        }
    }
    snd_seq_close(sequencer);
    return names;
}

} // namespace sim
