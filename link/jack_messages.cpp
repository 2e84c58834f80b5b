#include "link/jack_messages.h"

#ifdef QDLINK_WITH_JACK
#include <jack/jack.h>

#include <atomic>
#endif

namespace qdlink {

#ifdef QDLINK_WITH_JACK
namespace {

void (*jackReport)(const std::string& line) = nullptr;
// JACK calls its message functions from any of its threads.
std::atomic<bool> jackReported{false};

void onJackError(const char* text)
{
    if (!jackReported.exchange(true) && jackReport != nullptr) {
        jackReport(std::string("the MIDI server (JACK) could not be reached: ") + text);
    }
}

void onJackInfo(const char*) {}

} // namespace
#endif

void routeJackMessages(void (*report)(const std::string& line))
{
#ifdef QDLINK_WITH_JACK
    jackReport = report;
    jack_set_error_function(onJackError);
    jack_set_info_function(onJackInfo);
#else
    static_cast<void>(report);
#endif
}

} // namespace qdlink
