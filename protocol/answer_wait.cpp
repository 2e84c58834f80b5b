#include "protocol/answer_wait.h"

#include "link/cancel.h"
#include "link/midi_link.h"
#include "link/reports.h"

namespace qdlink {

AnswerWait beginAnswerWait(std::string (*awaited)())
{
    return {std::chrono::steady_clock::now(), false, awaited};
}

void pollAnswer(AnswerWait& wait)
{
    stopIfCancelled();
    if (!wait.stallReported && std::chrono::steady_clock::now() - wait.start >= stallTime) {
        wait.stallReported = true;
        const auto report = installedReports().stall;
        if (report != nullptr) {
            report(wait.awaited());
        }
    }
    fetchInMessage();
}

} // namespace qdlink
