#include "os/wine/host_sleep.h"

#include <windows.h>

namespace qdlink {

namespace {

using HundredNanoseconds = std::chrono::duration<long long, std::ratio<1, 10000000>>;

// ntdll's sleep, which Sleep calls with whole milliseconds.
using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

// Null on Windows itself: only Wine's ntdll has wine_get_version.
DelayExecution hostDelay()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<DelayExecution>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
}

DelayExecution delay()
{
    static const DelayExecution found = hostDelay();
    return found;
}

} // namespace

bool wineHostSleepAvailable()
{
    return delay() != nullptr;
}

void wineHostSleep(std::chrono::steady_clock::duration interval)
{
    if (delay() == nullptr) {
        return;
    }
    LARGE_INTEGER relative;
    // Negative: relative to now.
    relative.QuadPart = -std::chrono::duration_cast<HundredNanoseconds>(interval).count();
    delay()(FALSE, &relative);
}

} // namespace qdlink
