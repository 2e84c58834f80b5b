#include "link/jack_messages.h"

#include "link/reports.h"

#ifdef QDLINK_WITH_JACK
#include <jack/jack.h>

#include <atomic>
#endif

namespace qdlink {

#ifdef QDLINK_WITH_JACK
namespace {

// JACK calls its message functions from any of its threads.
std::atomic<bool> jackReported{false};

void onJackError(const char* text)
{
    const auto report = installedReports().jackLine;
    if (!jackReported.exchange(true) && report != nullptr) {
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

} // namespace qdlink
