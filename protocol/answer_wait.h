// The waits for the handheld's answers. They keep no time limit, since the
// user may still be pressing buttons on the handheld; each poll cycle looks
// at the user's cancel, fetches one message, and once the handheld has been
// silent for stallTime since the wait began, has the layer above say so,
// once per wait. A wait whose port went away ends by PortGone.
#pragma once

#include <chrono>
#include <string>

namespace qdlink {

// Long enough that a handheld busy storing a block is not named.
constexpr std::chrono::seconds stallTime{5};

// Says that the wait for `awaited` (e.g. "echo of packet 37") has gone
// stallTime without an answer. Installed by the front end; none by default.
using StallReport = void (*)(const std::string& awaited);
void setStallReport(StallReport report);

struct AnswerWait {
    std::chrono::steady_clock::time_point start;
    bool stallReported;
    // Names what the wait is for; called only when the stall is reported.
    std::string (*awaited)();
};

AnswerWait beginAnswerWait(std::string (*awaited)());

// One poll cycle: throws Cancelled when the user has cancelled, reports a
// stall when it is due, then moves the oldest queued message into inMessage
// (empty when none waits). When none waited, checks now and then that both
// opened ports are still there (throws PortGone, see port_watch.h).
void pollAnswer(AnswerWait& wait);

} // namespace qdlink
