// The user's cancel wakes a wait for the handheld at once, instead of at the
// wait's next look. Each case runs in a child process of its own, since a
// cancel stays requested for the rest of a run.
#include "link/midi_link.h"
#include "os/cancel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#ifndef _WIN32

namespace {

using Clock = std::chrono::steady_clock;

// Ends with 0 when the signal ended a wait that would have slept for ten
// seconds, whether it came before the wait began to sleep or during it.
void waitAndCancel(int signalNumber, std::chrono::milliseconds signalAfter)
{
    qdlink::openInMessageWait();
    qdlink::installCancelHandlers(qdlink::wakeInMessageWait);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    std::thread waiter([&] { qdlink::waitForInMessage(deadline); });
    std::this_thread::sleep_for(signalAfter);
    std::raise(signalNumber);
    waiter.join();
    std::exit(Clock::now() < deadline && qdlink::cancelRequested() ? 0 : 1);
}

} // namespace

TEST(CancelDeathTest, CtrlCAndSigtermWakeAWaitForTheHandheld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        for (const auto after : {std::chrono::milliseconds(0), std::chrono::milliseconds(50)}) {
            EXPECT_EXIT(waitAndCancel(signalNumber, after), testing::ExitedWithCode(0), "")
                << "signal " << signalNumber << " after " << after.count() << " ms";
        }
    }
}

#endif
