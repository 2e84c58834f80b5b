#include "os/pause.h"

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
// this long before its end and spins for the rest (docs/speed.md, The
// pauses, gives what a pause lasts and costs).
constexpr auto spinMargin = std::chrono::microseconds(150);

#ifdef _WIN32
using HundredNanoseconds = std::chrono::duration<long long, std::ratio<1, 10000000>>;

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which Windows knows from 10 1803 on;
// older versions refuse to create such a timer.
constexpr DWORD highResolutionTimerFlag = 0x00000002;

// ntdll's sleep, which Sleep calls with whole milliseconds.
using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

// The best sleep that this system offers, chosen at the first pause:
// - Wine: NtDelayExecution, which Wine serves with the host's own sleep, to
//   the microsecond. Wine takes the high-resolution flag but serves every
//   waitable timer in wineserver, to the millisecond and one round trip: a
//   0.85 ms timer woke after 1.13 ms on a Linux host and after 1.78 ms
//   (median) in an emulated guest, NtDelayExecution after 0.93 and 1.04 ms.
// - Windows 10 1803 and later: a high-resolution waitable timer.
// - Older Windows: Sleep on a 1 ms timer tick, in whole milliseconds.
enum class SleepKind { HostSleep, HighResolutionTimer, TimerTick };

struct WindowsSleep {
    SleepKind kind = SleepKind::TimerTick;
    DelayExecution delay = nullptr;
    HANDLE timer = nullptr;
};

// Without a high-resolution timer Windows wakes a sleeping thread only on
// its timer tick, 15.6 ms by default, so a 1 ms pause would last a whole
// tick. The program then asks for a 1 ms tick from its first pause until it
// exits.
struct OneMsTimerTick {
    OneMsTimerTick() { timeBeginPeriod(1); }
    ~OneMsTimerTick() { timeEndPeriod(1); }
};

WindowsSleep chooseSleep()
{
    WindowsSleep sleep;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        sleep.delay = reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
        if (sleep.delay != nullptr) {
            sleep.kind = SleepKind::HostSleep;
            return sleep;
        }
    }
    sleep.timer = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimerFlag, TIMER_ALL_ACCESS);
    if (sleep.timer != nullptr) {
        sleep.kind = SleepKind::HighResolutionTimer;
        return sleep;
    }
    static const OneMsTimerTick tick;
    return sleep;
}

// Sleeps for about `interval` (positive); the caller measures how long.
void sleepFor(const WindowsSleep& sleep, Clock::duration interval)
{
    LARGE_INTEGER relative;
    // Negative: relative to now.
    relative.QuadPart = -std::chrono::duration_cast<HundredNanoseconds>(interval).count();
    switch (sleep.kind) {
    case SleepKind::HostSleep:
        sleep.delay(FALSE, &relative);
        return;
    case SleepKind::HighResolutionTimer:
        if (SetWaitableTimer(sleep.timer, &relative, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(sleep.timer, INFINITE);
        }
        return;
    case SleepKind::TimerTick:
        Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(interval).count()));
        return;
    }
}

// How late this system's sleeps wake, as seen so far: a sleep ends this much
// before the pause does, and the pause spins the rest. It follows the latest
// wakes, up at once and down by an eighth of the difference per sleep, and a
// pause too short to sleep lowers it by an eighth; it stays between a least
// margin and a limit beyond which a wake was the scheduler's and not the
// timer's. The least margin is spinMargin, and on the 1 ms tick the tick,
// since Sleep can wake a whole tick late. Under Wine in the emulated guest
// the host's sleep woke 0.2 ms late (median), 0.3 ms (p90).
struct Lateness {
    explicit Lateness(SleepKind kind)
        : least(kind == SleepKind::TimerTick ? Clock::duration(std::chrono::milliseconds(1)) : spinMargin),
          expected(least)
    {
    }

    void noteWake(Clock::duration late)
    {
        expected = limited(late > expected ? late : expected - (expected - late) / 8);
    }

    void noteNoSleep() { expected = limited(expected - expected / 8); }

    Clock::duration limited(Clock::duration late) const
    {
        constexpr Clock::duration longest = std::chrono::milliseconds(2);
        return late < least ? least : late > longest ? longest : late;
    }

    const Clock::duration least;
    Clock::duration expected;
};

// Only the program's thread pauses.
void sleepShortlyBefore(Clock::time_point deadline)
{
    static const WindowsSleep sleep = chooseSleep();
    static Lateness lateness(sleep.kind);
    const Clock::time_point wake = deadline - lateness.expected;
    const Clock::time_point now = Clock::now();
    if (wake <= now) {
        lateness.noteNoSleep();
        return;
    }
    sleepFor(sleep, wake - now);
    lateness.noteWake(Clock::now() - wake);
}
#else
void sleepShortlyBefore(Clock::time_point deadline)
{
    std::this_thread::sleep_until(deadline - spinMargin);
}
#endif

} // namespace

void pauseMs(unsigned int milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    sleepShortlyBefore(deadline);
    while (Clock::now() < deadline) {
        // The last stretch, too short to sleep reliably.
    }
}

} // namespace qdlink
