#include "link/pause.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include <thread>
#endif

namespace qdlink {

namespace {

using Clock = std::chrono::steady_clock;

// A sleeping thread wakes late: by Linux's timer slack (50 us by default),
// by the scheduler, on Windows by up to a timer tick. So a pause sleeps until
// this long before its end and spins for the rest (README.md, Speed, gives
// what a pause lasts and costs).
constexpr auto spinMargin = std::chrono::microseconds(150);

#ifdef _WIN32
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which Windows knows from 10 1803 on;
// older versions refuse to create such a timer.
constexpr DWORD highResolutionTimerFlag = 0x00000002;

// Created at the first pause and kept until the program exits.
HANDLE highResolutionTimer()
{
    static const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimerFlag, TIMER_ALL_ACCESS);
    return timer;
}

// False when this Windows has no high-resolution timer.
bool sleepWithHighResolutionTimer(Clock::time_point wake)
{
    const HANDLE timer = highResolutionTimer();
    if (timer == nullptr) {
        return false;
    }
    using HundredNanoseconds = std::chrono::duration<long long, std::ratio<1, 10000000>>;
    const long long left = std::chrono::duration_cast<HundredNanoseconds>(wake - Clock::now()).count();
    if (left <= 0) {
        return true;
    }
    LARGE_INTEGER due;
    due.QuadPart = -left; // negative: relative to now
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        return false;
    }
    WaitForSingleObject(timer, INFINITE);
    return true;
}

// Without a high-resolution timer Windows wakes a sleeping thread only on
// its timer tick, 15.6 ms by default, so a 1 ms pause would last a whole
// tick. The program then asks for a 1 ms tick from its first pause until it
// exits.
struct OneMsTimerTick {
    OneMsTimerTick() { timeBeginPeriod(1); }
    ~OneMsTimerTick() { timeEndPeriod(1); }
};

void sleepUntil(Clock::time_point wake, unsigned int milliseconds)
{
    if (!sleepWithHighResolutionTimer(wake)) {
        static const OneMsTimerTick tick;
        Sleep(milliseconds);
    }
}
#else
void sleepUntil(Clock::time_point wake, unsigned int)
{
    std::this_thread::sleep_until(wake);
}
#endif

} // namespace

void pauseMs(unsigned int milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    sleepUntil(deadline - spinMargin, milliseconds);
    while (Clock::now() < deadline) {
        // The last stretch, too short to sleep reliably.
    }
}

} // namespace qdlink
