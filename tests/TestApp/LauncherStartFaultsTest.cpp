// The launcher's start when the system fails it: the quit request's wake-up sources, the
// worker's run loop, and the quit deadline with its presence marker, with failures injected
// through the platform layer's system-call tables. Each failure gives the documented result,
// leaves no marker behind and leaks no descriptor.
#include "AppKit/QuitRequest.h"
#include "AppKit/RunLoop.h"
#include "DirectConnect/Source/CrossProcessNames.h"
#include "Platform/Posix/SystemCalls.h"
#include "Support/OtherUser.h"
#include "Support/SystemCallFaults.h"
#include "TestApp/QuitDeadline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using zb::appkit::QuitRequest;
using zb::appkit::RunLoop;
using zb::posix::ScopedSystemCallsForTesting;
using zb::test::FailCalls;
using zb::test::OpenDescriptorCount;
using namespace std::chrono_literals;

// These tests make chosen system calls fail while QuitRequest, RunLoop and QuitDeadline are built
// or used, and check what still works afterwards. A ScopedSystemCallsForTesting object confines
// the failures to its block, so its position decides which step meets them. Where descriptors are
// counted, the second count comes after the objects under test are gone. The deadline tests use an
// application name of their own, which keeps their marker apart from a real launcher's.
TEST(LauncherStartFaults, QuitRequestWithoutWakeUpSourcesStillCarriesTheFlag) {
    const struct {
        const char* what;
        // Calls are counted from 0: the first eventfd serves the wake-up and the second the watch,
        // so first 1 with count 1 spares the wake-up and fails only the watch.
        int first;
        int count;
        bool wakeUp;
        bool watch;
    } cases[] = {
        {"no descriptors at all", 0, 2, false, false},
        {"no wake-up source", 0, 1, false, true},
        {"no watch descriptor", 1, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int descriptors = OpenDescriptorCount();
        {
            // Optional, so that it can be built inside the block with the failures and outlive it.
            std::optional<QuitRequest> quit;
            {
                ScopedSystemCallsForTesting seam;
                FailCalls(seam.Calls().eventfd, -1, EMFILE, c.first, c.count);
                quit.emplace();
            }
            EXPECT_EQ(c.wakeUp, quit->WakeUpDescriptor() >= 0);
            EXPECT_EQ(c.watch, quit->WatchDescriptor() >= 0);
            RunLoop runLoop;
            // In the cases without a wake-up the descriptor is negative, and the run loop has to
            // accept such a source as none at all.
            const RunLoop::Source wakeUp(runLoop, quit->WakeUpDescriptor());
            quit->Request();
            EXPECT_TRUE(quit->IsRequested());
            // Without a source the run loop has nothing to run; with one the pass ends at once.
            EXPECT_EQ(c.wakeUp, runLoop.RunUntil(RunLoop::Clock::now() + 60s));
        }
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    }
}

TEST(LauncherStartFaults, InterruptedWaitsNeitherEndAPassEarlyNorHideARequest) {
    QuitRequest quit;
    RunLoop runLoop;
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    {
        ScopedSystemCallsForTesting seam;
        // The first 100 waits are interrupted and later ones are real, so the pass has to resume
        // with the same deadline each time.
        FailCalls(seam.Calls().poll, -1, EINTR, 0, 100);
        const auto start = RunLoop::Clock::now();
        EXPECT_TRUE(runLoop.RunUntil(start + 30ms));
        EXPECT_GE(RunLoop::Clock::now() - start, 30ms) << "an interrupted wait ended the pass";
    }
    {
        ScopedSystemCallsForTesting seam;
        FailCalls(seam.Calls().poll, -1, EINTR, 0, 100);
        FailCalls(seam.Calls().read, ssize_t{-1}, EINTR, 0, 100);
        FailCalls(seam.Calls().write, ssize_t{-1}, EINTR, 0, 100);
        // The request has to get its write through the interruptions, because the pass below can
        // end before its 60 s only by being woken.
        quit.Request();
        const auto deadline = RunLoop::Clock::now() + 60s;
        EXPECT_TRUE(runLoop.RunUntil(deadline));
        EXPECT_LT(RunLoop::Clock::now(), deadline);
    }
    // Drained despite the interrupted reads: the next pass waits for its deadline again.
    const auto second = RunLoop::Clock::now();
    EXPECT_TRUE(runLoop.RunUntil(second + 30ms));
    EXPECT_GE(RunLoop::Clock::now() - second, 30ms);
}

TEST(LauncherStartFaults, RunLoopThatTheSystemRefusesToWaitForReportsIt) {
    QuitRequest quit;
    RunLoop runLoop;
    const RunLoop::Source wakeUp(runLoop, quit.WakeUpDescriptor());
    ScopedSystemCallsForTesting seam;
    FailCalls(seam.Calls().poll, -1, ENOMEM);
    const auto deadline = RunLoop::Clock::now() + 60s;
    // Unlike EINTR, ENOMEM is no reason to try again: the pass has to return false at once and not
    // spin until the deadline.
    EXPECT_FALSE(runLoop.RunUntil(deadline));
    EXPECT_LT(RunLoop::Clock::now(), deadline);
}

class QuitDeadlineFaultsTest : public testing::Test {
protected:
    // Looks for the name alone, so it also finds a marker that nobody holds, which IsLaunched
    // would not report.
    bool MarkerExists() const {
        const std::string path =
            "/dev/shm/" + CSharedMemory::MakeSystemName(DCQV::internal::MakeUniqName(
                              app_, nullptr, DCQV::internal::kMarkerGuidText));
        struct stat info;
        return ::stat(path.c_str(), &info) == 0;
    }

    // The process id keeps test processes that run side by side from seeing each other's markers.
    const std::string application_ = "zb-start-faults-" + std::to_string(::getpid());
    // Points into application_, which therefore has to be declared first and stay unchanged.
    const char* const app_ = application_.c_str();
};

TEST_F(QuitDeadlineFaultsTest, AMarkerThatCannotBeMadeLeavesTheRunToEndAsAlways) {
    const int descriptors = OpenDescriptorCount();
    {
        QuitRequest quit;
        QuitDeadline deadline(quit, 50ms);
        {
            ScopedSystemCallsForTesting seam;
            // Only HoldMarker runs under this failure; the presence checks below use the real call
            // again and so cannot pass merely because it fails.
            FailCalls(seam.Calls().shm_open, -1, EMFILE);
            deadline.HoldMarker(app_);
        }
        EXPECT_FALSE(DCQV::StandaloneApplication::IsLaunched(app_));
        EXPECT_FALSE(MarkerExists());
        deadline.Finish();
    }
    EXPECT_EQ(descriptors, OpenDescriptorCount());
}

// The forced end would end this process: the runs are made in children.
TEST_F(QuitDeadlineFaultsTest, WithoutADescriptorForTheWatchNoDeadlineIsKept) {
    const int status = zb::test::RunInChild(nullptr, [&] {
        QuitRequest quit;
        std::optional<QuitDeadline> deadline;
        {
            ScopedSystemCallsForTesting seam;
            // quit already has its descriptors, so the failure hits only what QuitDeadline asks
            // for itself.
            FailCalls(seam.Calls().eventfd, -1, EMFILE);
            deadline.emplace(quit, 50ms);
        }
        // Counted before the marker is made, so whatever HoldMarker opens has to be closed again
        // by the time the deadline is reset.
        const int descriptors = OpenDescriptorCount();
        deadline->HoldMarker(app_);
        // The marker must work even though the watch could not be set up.
        if (!DCQV::StandaloneApplication::IsLaunched(app_))
            return 1;
        quit.Request();
        // Far past the grace period: a deadline that was kept would end the child here.
        std::this_thread::sleep_for(300ms);
        deadline->Finish();
        deadline.reset();
        if (DCQV::StandaloneApplication::IsLaunched(app_))
            return 2;
        return OpenDescriptorCount() == descriptors ? 0 : 3;
    });
    EXPECT_EQ(0, status) << "1: no marker, 2: marker stayed, 3: a descriptor leaked, "
                         << QuitDeadline::kHungEngineExitStatus << ": ended as hung";
    // The name was built before the child ran, so the parent looks for the very marker the child
    // held.
    EXPECT_FALSE(MarkerExists());
}

} // namespace
