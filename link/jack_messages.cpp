#include "link/jack_messages.h"

#include "common/reports.h"

#ifdef QDLINK_WITH_JACK
#include <jack/jack.h>

#include <atomic>
#include <cstring>
#endif

namespace qdlink {

#ifdef QDLINK_WITH_JACK
namespace {

// JACK calls its message functions from any of its threads.
std::atomic<bool> jackReported{false};
std::atomic<bool> jackQuiet{false};
std::atomic<bool> serverGone{false};

// libjack's words (jackd2 1.9) when the socket on which the server notifies
// a connected client fails: the server is gone, and libjack shuts the client
// down.
constexpr const char* serverLostTexts[] = {"JackSocketClientChannel read fail", "JackSocketClientChannel write fail"};

bool saysServerLost(const char* text)
{
    for (const char* lost : serverLostTexts) {
        if (std::strcmp(text, lost) == 0) {
            return true;
        }
    }
    return false;
}

void onJackError(const char* text)
{
    if (saysServerLost(text)) {
        serverGone.store(true);
    }
    const auto report = installedReports().jackLine;
    if (!jackQuiet.load() && !jackReported.exchange(true) && report != nullptr) {
        report(std::string("the MIDI server (JACK) could not be reached: ") + text);
    }
}

void onJackInfo(const char*) {}

} // namespace
#endif

void routeJackMessages()
{
#ifdef QDLINK_WITH_JACK
    jack_set_error_function(onJackError);
    jack_set_info_function(onJackInfo);
#endif
}

void quietJackMessages()
{
#ifdef QDLINK_WITH_JACK
    jackQuiet.store(true);
#endif
}

bool jackServerGone()
{
#ifdef QDLINK_WITH_JACK
    return serverGone.load();
#else
    return false;
#endif
}

} // namespace qdlink
