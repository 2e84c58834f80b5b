#include "os/wake_up.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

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

void wakeUp(WakeUp& wakeUp)
{
    const HANDLE event = wakeUp.event.load();
    if (event != nullptr) {
        SetEvent(event);
    }
}

bool sleepUntilWokenUp(WakeUp& wakeUp, Clock::time_point until)
{
    return WaitForSingleObject(wakeUp.event.load(), static_cast<DWORD>(sleepMs(until))) == WAIT_OBJECT_0;
}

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

void wakeUp(WakeUp& wakeUp)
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

bool sleepUntilWokenUp(WakeUp& wakeUp, Clock::time_point until)
{
    pollfd ready{wakeUp.sleepEnd, POLLIN, 0};
    if (poll(&ready, 1, sleepMs(until)) <= 0) {
        return false; // the time passed, or a signal came (whose handler calls too)
    }
    char calls[64];
    while (read(wakeUp.sleepEnd, calls, sizeof calls) > 0) {
    }
    return true;
}

#endif

} // namespace qdlink
