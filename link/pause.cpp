#include "link/pause.h"

#include <chrono>
#include <thread>

void pauseMs(unsigned int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
