#include "AppKit/RunLoop.h"
#include "AppKit/QuitRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using zb::appkit::QuitRequest;
using zb::appkit::RunLoop;
using namespace std::chrono_literals;

TEST(RunLoop, PassWithoutASourceReportsNothingToRunAtOnce) {
    RunLoop runLoop;
    const auto start = RunLoop::Clock::now();
    EXPECT_FALSE(runLoop.RunUntil(start + 1s));
    EXPECT_LT(RunLoop::Clock::now() - start, 100ms);
}

TEST(RunLoop, PassEndsAtTheDeadlineWhenNoSourceFires) {
    RunLoop runLoop;
    QuitRequest quit;
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    const auto start = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(start + 50ms));
    EXPECT_GE(RunLoop::Clock::now() - start, 50ms);
    EXPECT_FALSE(quit.IsRequested());
}

TEST(RunLoop, QuitRequestFromAnotherThreadEndsThePassAtOnce) {
    RunLoop runLoop;
    QuitRequest quit;
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    std::thread requester([&quit] {
        std::this_thread::sleep_for(20ms);
        quit.Request();
    });
    const auto start = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(start + 10s));
    EXPECT_LT(RunLoop::Clock::now() - start, 2s);
    EXPECT_TRUE(quit.IsRequested());
    requester.join();
}

TEST(RunLoop, RequestMadeBeforeThePassIsSeenAndTheSourceIsDrained) {
    RunLoop runLoop;
    QuitRequest quit;
    quit.Request();
    quit.Request();
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    const auto start = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(start + 10s));
    EXPECT_LT(RunLoop::Clock::now() - start, 2s);
    // Drained: the next pass waits for its deadline again, while the flag stays set.
    const auto second = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(second + 30ms));
    EXPECT_GE(RunLoop::Clock::now() - second, 30ms);
    EXPECT_TRUE(quit.IsRequested());
}

TEST(RunLoop, SourceIsHeldOnlyWhileItsHolderLives) {
    RunLoop runLoop;
    QuitRequest quit;
    { const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor()); }
    EXPECT_FALSE(runLoop.RunUntil(RunLoop::Clock::now() + 1s));
}

} // namespace
