#include "protocol/answer_wait.h"

#include "link/cancel.h"
#include "link/midi_link.h"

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
}

} // namespace qdlink
