// The pauses of the paced send and the mode jobs never end early.
#include "os/pause.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(Pause, NeverEndsBeforeTheTimeAsked)
{
    using Clock = std::chrono::steady_clock;
    for (unsigned int milliseconds : {0u, 1u, 1u, 1u, 2u, 30u}) {
        const Clock::time_point start = Clock::now();
        qdlink::pauseMs(milliseconds);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(milliseconds)) << milliseconds << " ms";
    }
}
