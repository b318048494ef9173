/*
 * Checks the table of system calls reached through Sys(), along with RetryAfterSignal and
 * ScopedFd. A seam replaces the table for its own thread and scope, and OpenDevNull serves as a
 * probe whose result shows which table is in force. The ScopedFd tests compare counts of open
 * descriptors to see what was really closed.
 */
#include "Platform/Posix/SystemCalls.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ScopedFd.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using zb::posix::ScopedFd;
using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::Sys;

// Goes through Sys() and not ::open, as an injected fault would otherwise never reach it.
int OpenDevNull() {
    return Sys().open("/dev/null", O_RDONLY | O_CLOEXEC, 0);
}

TEST(SystemCallSeam, ReplacesCallsOnItsThreadForItsScopeAndNests) {
    {
        ScopedSystemCallsForTesting outer;
        zb::test::FailCalls(outer.Calls().open, -1, EMFILE);
        EXPECT_EQ(-1, OpenDevNull());
        EXPECT_EQ(EMFILE, errno);
        {
            ScopedSystemCallsForTesting inner;
            // The inner table fails with a different error from the outer one, so errno tells
            // which of the two answered.
            zb::test::FailCalls(inner.Calls().open, -1, ENFILE);
            EXPECT_EQ(-1, OpenDevNull());
            EXPECT_EQ(ENFILE, errno);
        }
        EXPECT_EQ(-1, OpenDevNull());
        EXPECT_EQ(EMFILE, errno) << "the inner scope restores the outer table";

        int otherThreadsOpen = -1;
        // Joining at once ensures the result is written before it is read.
        std::thread([&] { otherThreadsOpen = OpenDevNull(); }).join();
        EXPECT_GE(otherThreadsOpen, 0) << "another thread keeps the system's calls";
        ::close(otherThreadsOpen);
    }
    const ScopedFd file(OpenDevNull());
    EXPECT_TRUE(file.IsValid());
}

TEST(SystemCallSeam, RetryAfterSignalRepeatsOnlyInterruptedCalls) {
    ScopedSystemCallsForTesting seam;
    zb::test::FailCalls(seam.Calls().open, -1, EINTR, 0, 50);
    const ScopedFd storm(zb::posix::RetryAfterSignal(-1, OpenDevNull));
    EXPECT_TRUE(storm.IsValid()) << "an EINTR storm ends in the call's own result";

    // Only one failure is injected, so a wrong retry would reach a working open and return a
    // descriptor where -1 is expected.
    zb::test::FailCalls(seam.Calls().open, -1, EACCES, 0, 1);
    int made = 0;
    EXPECT_EQ(-1, zb::posix::RetryAfterSignal(-1, [&] {
        ++made;
        return OpenDevNull();
    }));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ(1, made);
}

// Linux has released the descriptor when close reports EINTR: a retry could close a descriptor
// that another thread was given in the meantime.
TEST(ScopedFd, ClosesOnceAndCountsAnInterruptedCloseAsClosed) {
    struct Case {
        int error;
        bool reported;
    };
    for (const Case& closeCase : {Case{EINTR, true}, Case{EIO, false}}) {
        SCOPED_TRACE(closeCase.error);
        const int before = zb::test::OpenDescriptorCount();
        ScopedSystemCallsForTesting seam;
        int closes = 0;
        const auto passed = seam.Calls().close;
        // The descriptor is really closed and only the report is falsified, so the count can
        // return to its earlier value. errno is set last, after the real close could have changed
        // it.
        seam.Calls().close = [&](int fd) {
            ++closes;
            passed(fd);
            errno = closeCase.error;
            return -1;
        };
        // Declared after the seam and the counter, so it is destroyed while both still exist.
        ScopedFd file(OpenDevNull());
        ASSERT_TRUE(file.IsValid());
        // EIO is reported as a failure, yet the descriptor is given up in both rows: the second
        // Close makes no call and the counter stays at 1.
        EXPECT_EQ(closeCase.reported, file.Close());
        EXPECT_FALSE(file.IsValid());
        EXPECT_TRUE(file.Close()) << "nothing left to close";
        EXPECT_EQ(1, closes);
        EXPECT_EQ(before, zb::test::OpenDescriptorCount());
    }
}

TEST(ScopedFd, MovingHandsTheDescriptorOver) {
    const int before = zb::test::OpenDescriptorCount();
    {
        ScopedFd first(OpenDevNull());
        const int fd = first.Get();
        ScopedFd second(std::move(first));
        // The moved-from object is read on purpose: it must hold nothing, or its destructor would
        // close the descriptor that now belongs to the second.
        EXPECT_FALSE(first.IsValid());
        EXPECT_EQ(fd, second.Get());
        ScopedFd third(OpenDevNull());
        // The target already owns a descriptor, which the assignment has to close before it is
        // forgotten. Of the two opened, one remains, hence the count of one more than before.
        third = std::move(second);
        EXPECT_EQ(fd, third.Get());
        EXPECT_EQ(before + 1, zb::test::OpenDescriptorCount()) << "the replaced one was closed";
    }
    EXPECT_EQ(before, zb::test::OpenDescriptorCount());
}

} // namespace
