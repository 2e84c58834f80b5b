// The pauses of the paced send (1 ms after every byte, 30 ms before every
// block), and the 63 ms between the Game Boy Advance's connection tries:
// how long they last against the time asked, and the CPU time they spin.
// Needs no MIDI, so it runs as the Linux and as the Windows program (under
// Wine too), which gives the figures of both in the same boot of a machine.
//
//   pause_bench [PAUSES]   PAUSES of 1 ms (100 to 1000000, default 2000), a
//                          tenth as many of 30 ms, a hundredth of 63 ms
#include "os/pause.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// The CPU time of this thread so far.
Milliseconds threadCpuTime()
{
#ifdef _WIN32
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto hundredNs = [](const FILETIME& time) {
        return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return Milliseconds((hundredNs(kernel) + hundredNs(user)) / 1e4);
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Milliseconds(static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
#endif
}

// Times `count` pauses of `milliseconds` and prints one line of figures.
void timePauses(unsigned int milliseconds, std::size_t count)
{
    std::vector<double> lasted;
    lasted.reserve(count);
    const Milliseconds cpuBefore = threadCpuTime();
    for (std::size_t i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        qdlink::pauseMs(milliseconds);
        lasted.push_back(Milliseconds(Clock::now() - start).count());
    }
    const double cpu = (threadCpuTime() - cpuBefore).count() / static_cast<double>(count);
    std::sort(lasted.begin(), lasted.end());
    const auto at = [&](double share) { return lasted[static_cast<std::size_t>(share * static_cast<double>(count - 1))]; };
    const double asked = milliseconds;
    std::printf("pause %2u ms, %5zu times: median %8.4f ms (x%.4f), p90 %8.4f, p99 %8.4f, max %8.4f; "
                "CPU %.3f ms per pause\n",
                milliseconds, count, at(0.5), at(0.5) / asked, at(0.9), at(0.99), lasted.back(), cpu);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long pauses = argc > 1 ? std::strtol(argv[1], &end, 10) : 2000;
    if (argc > 2 || (argc > 1 && *end != '\0') || pauses < 100 || pauses > 1000000) {
        std::fprintf(stderr, "usage: pause_bench [PAUSES]  (PAUSES of 1 ms, 100 to 1000000; default 2000)\n");
        return 2;
    }
    const std::size_t count = static_cast<std::size_t>(pauses);
    timePauses(1, count);
    timePauses(30, count / 10);
    timePauses(63, count / 100);
    return 0;
}
