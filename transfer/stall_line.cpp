/*
 * Each progress note overwrites one remembered text, which a stall report reads when it builds its
 * line for standard error.
 */
#include "transfer/stall_line.h"

#include "protocol/answer_wait.h"
#include "transfer/console_output.h"

namespace qdlink {

namespace {

std::string lastProgress;

std::string stallLine(const std::string& awaited, const std::string& progress)
{
    // Without progress the comma goes too: "reply" stays "reply", otherwise it becomes "reply, 1k
    // of 2k sent".
    const std::string what = progress.empty() ? awaited : awaited + ", " + progress;
    return "no answer from the handheld for " + std::to_string(stallTime.count()) + " s (" + what +
           "): check the cable and the handheld's screen; Ctrl-C cancels";
}

} // namespace

void noteProgress(const std::string& progress)
{
    lastProgress = progress;
}

void reportStall(const std::string& awaited)
{
    writeErrorLine(stallLine(awaited, lastProgress));
}

} // namespace qdlink
