#include "link/pause.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#else
#include <chrono>
#include <thread>
#endif

namespace qdlink {

#ifdef _WIN32
namespace {

// Windows wakes a sleeping thread only on its timer tick, 15.6 ms by default,
// so a 1 ms pause would last a whole tick. The program asks for a 1 ms tick
// from its first pause until it exits.
struct OneMsTimerTick {
    OneMsTimerTick() { timeBeginPeriod(1); }
    ~OneMsTimerTick() { timeEndPeriod(1); }
};

} // namespace
#endif

void pauseMs(unsigned int milliseconds)
{
#ifdef _WIN32
    static const OneMsTimerTick tick;
    Sleep(milliseconds);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

} // namespace qdlink
