// A wake-up call for a thread that sleeps until something happens: the
// program's thread, waiting for the handheld, is woken by the MIDI library's
// input thread when a message is queued and by the cancel's handler. Calling
// it takes no lock and allocates nothing, so it is safe on JACK's real-time
// process thread, on any other thread and inside a signal handler. A call made
// while nobody sleeps is kept: the next sleep returns at once.
#pragma once

#include <atomic>
#include <chrono>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qdlink {

struct WakeUp {
#ifdef _WIN32
    // An auto-reset event: set by wakeUp, reset by the sleep that it ends.
    std::atomic<HANDLE> event{nullptr};
#else
    // A pipe: wakeUp writes a byte, the sleeper polls the other end and
    // reads what is there.
    std::atomic<int> callEnd{-1};
    int sleepEnd = -1;
#endif
};

// Creates what the wake-up needs, once; later calls do nothing. Returns the
// system's error when it refused, else no error.
std::error_code openWakeUp(WakeUp& wakeUp);

// Wakes the sleeper, or the next one to sleep. Does nothing before
// openWakeUp.
void wakeUp(WakeUp& wakeUp);

// Sleeps until woken or until `until`, whichever comes first; returns at once
// when a wake-up call came since the last sleep. True when it was woken.
bool sleepUntilWokenUp(WakeUp& wakeUp, std::chrono::steady_clock::time_point until);

} // namespace qdlink
