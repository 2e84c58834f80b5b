// Windows only, for Wine: the host's own sleep. Wine serves NtDelayExecution
// with the host's sleep, to the microsecond and without a round trip to the
// Wine server, while every wait on a Windows object (an event, a waitable
// timer) is such a round trip: 0.5 to 1.7 ms in the emulated guest, and one
// more for the SetEvent that ends it. On Windows itself there is none.
#pragma once

#include <chrono>

namespace qdlink {

// True under Wine, where wineHostSleep sleeps.
bool wineHostSleepAvailable();

// Sleeps for about `interval` with the host's sleep; does nothing when
// wineHostSleepAvailable is false.
void wineHostSleep(std::chrono::steady_clock::duration interval);

} // namespace qdlink
