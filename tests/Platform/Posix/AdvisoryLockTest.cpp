/*
 * Checks a guard that takes a flock lock on a descriptor it is given and drops it when its scope
 * ends. The fixture opens one file more than once, so guards within a single process can conflict.
 * Each descriptor is declared before the guard that uses it and so is still open when the guard is
 * destroyed.
 */
#include "Platform/Posix/AdvisoryLock.h"
#include "Platform/Posix/ScopedFd.h"
#include "Support/ScratchFolder.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>

namespace {

using namespace std::chrono_literals;
using zb::posix::AdvisoryLock;
using zb::posix::ScopedFd;
using zb::posix::ScopedSystemCallsForTesting;

class AdvisoryLockTest : public testing::Test {
protected:
    // Two open file descriptions of one file: flock locks conflict between them.
    ScopedFd Open() {
        return ScopedFd(::open((folder_ / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
    zb::test::ScratchFolder folder_{"AdvisoryLock"};
};

TEST_F(AdvisoryLockTest, FailuresOfFlockLeaveTheLockNotHad) {
    struct Case {
        const char* name;
        int error;
        int failures;
        bool locked;
    };
    // The single failure for ENOLCK and EBADF is enough to expose a wrong retry: a second call
    // would reach the real flock and get the lock.
    const Case cases[] = {{"EintrStorm", EINTR, 10, true},
                          {"NoLocks", ENOLCK, 1, false},
                          {"BadDescriptor", EBADF, 1, false}};
    for (const Case& lockCase : cases) {
        for (const bool withinLimit : {false, true}) {
            SCOPED_TRACE(std::string(lockCase.name) + (withinLimit ? " within a limit" : ""));
            const ScopedFd file = Open();
            ScopedSystemCallsForTesting seam;
            zb::test::FailCalls(seam.Calls().flock, -1, lockCase.error, 0, lockCase.failures);
            const auto lock = withinLimit ? std::make_unique<AdvisoryLock>(file.Get(), LOCK_EX, 2s)
                                          : std::make_unique<AdvisoryLock>(file.Get(), LOCK_EX);
            EXPECT_EQ(lockCase.locked, lock->Locked());
        }
    }
}

TEST_F(AdvisoryLockTest, HeldByScopeAndGivenUpAfterTheLimitWhileAnotherHoldsIt) {
    const ScopedFd holder = Open();
    const ScopedFd waiter = Open();
    {
        const AdvisoryLock held(holder.Get(), LOCK_EX);
        ASSERT_TRUE(held.Locked());
        const auto start = std::chrono::steady_clock::now();
        // A shared request conflicts with the exclusive lock that is held, so this constructor
        // returns only once its 50 ms are used up.
        const AdvisoryLock refused(waiter.Get(), LOCK_SH, 50ms);
        EXPECT_FALSE(refused.Locked());
        EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    }
    // A limit of zero still allows one attempt, which is enough for a free lock.
    const AdvisoryLock afterwards(waiter.Get(), LOCK_EX, 0ms);
    EXPECT_TRUE(afterwards.Locked()) << "the first guard dropped its lock at its end";
}

} // namespace
