#include "os/wake_up.h"

#ifdef _WIN32
#include "os/wine/host_sleep.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>

namespace qdlink {

namespace {

using Clock = std::chrono::steady_clock;

// The time left until `until`, in whole milliseconds rounded up, so that a
// sleep never ends before it: both systems' waits count in milliseconds.
long long millisecondsLeft(Clock::time_point until)
{
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

// Long enough for any wait, short enough for the systems' int and DWORD.
constexpr long long longestSleepMs = 24LL * 60 * 60 * 1000;

int sleepMs(Clock::time_point until)
{
    const long long left = millisecondsLeft(until);
    return static_cast<int>(left < longestSleepMs ? left : longestSleepMs);
}

} // namespace

#ifdef _WIN32

std::error_code openWakeUp(WakeUp& wakeUp)
{
    if (wakeUp.event.load() == nullptr) {
        const HANDLE event = CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
        if (event == nullptr) {
            return {static_cast<int>(GetLastError()), std::system_category()};
        }
        wakeUp.event.store(event);
    }
    return {};
}

namespace {

void signalSleeper(WakeUp& wakeUp)
{
    const HANDLE event = wakeUp.event.load();
    if (event != nullptr) {
        SetEvent(event);
    }
}

void sleepUntilSignalled(WakeUp& wakeUp, Clock::time_point until)
{
    WaitForSingleObject(wakeUp.event.load(), static_cast<DWORD>(sleepMs(until)));
}

// Under Wine the event costs a round trip to the Wine server for the
// sleeper's wait and one for the caller's SetEvent (0.5 to 1.7 ms each in
// the emulated guest), and the caller is the MIDI driver's callback thread:
// while it waits for the server, the driver's queue of notifications (64)
// fills, its reader stops and the ALSA sequencer drops what comes, unseen.
// So under Wine a sleeper first naps in the host's own sleep for a while,
// looking at the call between naps, and only then sleeps on the event: a
// call made meanwhile costs its caller nothing, and at a bank's pace (a
// message every 1 to 3.52 ms) every call comes while the program's thread
// naps.
constexpr auto wineNapTime = std::chrono::microseconds(250);
constexpr auto wineNapsFor = std::chrono::milliseconds(10);

void napUntilCalled(WakeUp& wakeUp, Clock::time_point until)
{
    if (!wineHostSleepAvailable()) {
        return;
    }
    const Clock::time_point end = std::min(until, Clock::now() + wineNapsFor);
    while (!wakeUp.called.load() && Clock::now() < end) {
        wineHostSleep(wineNapTime);
    }
}

} // namespace

#else

namespace {

bool setFlags(int fd)
{
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC) == 0;
}

} // namespace

std::error_code openWakeUp(WakeUp& wakeUp)
{
    if (wakeUp.callEnd.load() >= 0) {
        return {};
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return {errno, std::generic_category()};
    }
    // Neither end may block: a full pipe already holds a wake-up call.
    if (!setFlags(ends[0]) || !setFlags(ends[1])) {
        const std::error_code error{errno, std::generic_category()};
        close(ends[0]);
        close(ends[1]);
        return error;
    }
    wakeUp.sleepEnd = ends[0];
    wakeUp.callEnd.store(ends[1]);
    return {};
}

namespace {

void signalSleeper(WakeUp& wakeUp)
{
    const int fd = wakeUp.callEnd.load();
    if (fd < 0) {
        return;
    }
    // write() is async-signal-safe; errno belongs to the code that the
    // signal interrupted.
    const int error = errno;
    const char call = 1;
    const ssize_t written = write(fd, &call, 1);
    static_cast<void>(written); // a full pipe wakes the sleeper as well
    errno = error;
}

// A call through the pipe costs a few microseconds: no nap needed.
void napUntilCalled(WakeUp&, Clock::time_point) {}

void sleepUntilSignalled(WakeUp& wakeUp, Clock::time_point until)
{
    pollfd ready{wakeUp.sleepEnd, POLLIN, 0};
    // Ends when the time passed, or when a signal came (whose handler calls
    // too).
    if (poll(&ready, 1, sleepMs(until)) > 0) {
        char calls[64];
        while (read(wakeUp.sleepEnd, calls, sizeof calls) > 0) {
        }
    }
}

} // namespace

#endif

// Each side writes its flag, then reads the other's, all sequentially
// consistent: either the sleeper sees the call before it sleeps, or the
// caller sees the sleeper and signals it. A signal left over from a sleep
// that ended anyway only makes the next sleep return early, which every
// caller allows.
void wakeUp(WakeUp& wakeUp)
{
    if (wakeUp.called.exchange(true)) {
        return; // an earlier call, not yet seen, signals or is seen in time
    }
    if (wakeUp.sleeping.load()) {
        signalSleeper(wakeUp);
    }
}

bool sleepUntilWokenUp(WakeUp& wakeUp, Clock::time_point until)
{
    napUntilCalled(wakeUp, until);
    wakeUp.sleeping.store(true);
    if (!wakeUp.called.load() && Clock::now() < until) {
        sleepUntilSignalled(wakeUp, until);
    }
    wakeUp.sleeping.store(false);
    return wakeUp.called.exchange(false);
}

} // namespace qdlink
