#include "protocol/answer_wait.h"

#include "link/cancel.h"
#include "link/midi_link.h"
#include "link/port_watch.h"

namespace qdlink {

namespace {

StallReport stallReport = nullptr;

} // namespace

void setStallReport(StallReport report)
{
    stallReport = report;
}

AnswerWait beginAnswerWait(std::string (*awaited)())
{
    return {std::chrono::steady_clock::now(), false, awaited};
}

void pollAnswer(AnswerWait& wait)
{
    stopIfCancelled();
    if (!wait.stallReported && std::chrono::steady_clock::now() - wait.start >= stallTime) {
        wait.stallReported = true;
        if (stallReport != nullptr) {
            stallReport(wait.awaited());
        }
    }
    fetchInMessage();
    // Only with nothing left to take: what came before a port went is taken.
    if (inMessage.empty()) {
        checkOpenedPortsNowAndThen();
    }
}

} // namespace qdlink
