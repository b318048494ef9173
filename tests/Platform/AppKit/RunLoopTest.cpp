/*
 * Checks how long a run loop pass lasts and what it reports, with a quit request's descriptor as
 * the source that wakes it. A pass returns true when it had a source, even if just the deadline
 * ended it, and false at once when there was none.
 */
#include "AppKit/RunLoop.h"
#include "AppKit/QuitRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using zb::appkit::QuitRequest;
using zb::appkit::RunLoop;
using namespace std::chrono_literals;

// "At once" below means well before a deadline far away, which a pass that waited would reach.
constexpr auto kFarAway = 60s;

TEST(RunLoop, PassWithoutASourceReportsNothingToRunAtOnce) {
    RunLoop runLoop;
    const auto deadline = RunLoop::Clock::now() + kFarAway;
    EXPECT_FALSE(runLoop.RunUntil(deadline));
    EXPECT_LT(RunLoop::Clock::now(), deadline);
}

TEST(RunLoop, PassEndsAtTheDeadlineWhenNoSourceFires) {
    RunLoop runLoop;
    QuitRequest quit;
    // Declared last and so destroyed first, while the loop and the descriptor it refers to still
    // exist.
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
    // The delay makes it likely that the pass is already waiting when the request arrives; the
    // test holds in either order.
    std::thread requester([&quit] {
        std::this_thread::sleep_for(20ms);
        quit.Request();
    });
    const auto deadline = RunLoop::Clock::now() + kFarAway;
    EXPECT_TRUE(runLoop.RunUntil(deadline));
    EXPECT_LT(RunLoop::Clock::now(), deadline);
    EXPECT_TRUE(quit.IsRequested());
    requester.join();
}

// Two requests made before the source is even registered must wake one pass, not two: the first
// pass takes up both, and the second runs its full 30 ms.
TEST(RunLoop, RequestMadeBeforeThePassIsSeenAndTheSourceIsDrained) {
    RunLoop runLoop;
    QuitRequest quit;
    quit.Request();
    quit.Request();
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    const auto deadline = RunLoop::Clock::now() + kFarAway;
    EXPECT_TRUE(runLoop.RunUntil(deadline));
    EXPECT_LT(RunLoop::Clock::now(), deadline);
    // Drained: the next pass waits for its deadline again, while the flag stays set.
    const auto second = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(second + 30ms));
    EXPECT_GE(RunLoop::Clock::now() - second, 30ms);
    EXPECT_TRUE(quit.IsRequested());
}

// The inner block removes the source again, so the pass finds none and returns false.
TEST(RunLoop, SourceIsHeldOnlyWhileItsHolderLives) {
    RunLoop runLoop;
    QuitRequest quit;
    { const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor()); }
    EXPECT_FALSE(runLoop.RunUntil(RunLoop::Clock::now() + 1s));
}

} // namespace
