// Windows only: a thread that only sleeps, started before any MIDI port is
// opened, so that under Wine a Ctrl-C never lands on a thread that Wine
// cannot handle it on (see the .cpp). On Windows itself the thread sleeps
// and nothing else.
#pragma once

namespace qdlink {

// Starts the thread; call once, before the MIDI library's set-up.
void startWineSigintThread();

} // namespace qdlink
