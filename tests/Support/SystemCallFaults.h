// Test support for fault injection through the platform layer's system-call table: failing
// chosen calls of one entry or of every entry that makes a descriptor, counting the process's
// open descriptors to show that a failure path leaks none, and a table of faults run over an
// operation, each for that operation alone.
#pragma once

#include "Platform/Posix/SystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <utility>

namespace zb::test {

// Makes the calls of `entry` numbered first .. first + count - 1 (counted from 0 while the
// replacement is in place) fail: they set errno to `error` and return `failure` without reaching
// the call that was in place, which the other calls are passed to. For the calls that return an
// error number (posix_fallocate, posix_spawn) `failure` is that number.
template <typename Result, typename... Arguments>
void FailCalls(std::function<Result(Arguments...)>& entry, Result failure, int error, int first = 0,
               int count = INT_MAX) {
    auto passed = entry;
    auto made = std::make_shared<int>(0);
    entry = [=](Arguments... arguments) -> Result {
        const int number = (*made)++;
        if (number >= first && number - first < count) {
            errno = error;
            return failure;
        }
        return passed(arguments...);
    };
}

// As FailCalls, but the failing calls are made first and their result dropped: a close that
// reports an error has still released its descriptor.
template <typename Result, typename... Arguments>
void FailCallsAfterMaking(std::function<Result(Arguments...)>& entry, Result failure, int error,
                          int first = 0, int count = INT_MAX) {
    auto passed = entry;
    auto made = std::make_shared<int>(0);
    entry = [=](Arguments... arguments) -> Result {
        const int number = (*made)++;
        const Result result = passed(arguments...);
        if (number >= first && number - first < count) {
            errno = error;
            return failure;
        }
        return result;
    };
}

// Makes the calls that give the process a new descriptor (open, openat, shm_open, pipe2,
// inotify_init1, timerfd_create, epoll_create1, signalfd, eventfd, and fcntl's F_DUPFD and
// F_DUPFD_CLOEXEC), numbered together from 0 in the order they are made,
// fail with `error` from number `first` on, `count` of them: a descriptor limit that is reached
// at one step of an operation and stays (or, with `count` 1, a moment's shortage). The others
// are passed to the calls that were in place. Returns the number of such calls made so far, so
// that a run with `first` at INT_MAX counts the steps an operation has.
inline std::shared_ptr<int> FailDescriptorCalls(zb::posix::SystemCalls& calls, int error,
                                                int first = INT_MAX, int count = INT_MAX) {
    auto made = std::make_shared<int>(0);
    const auto fails = [=] {
        const int number = (*made)++;
        if (number >= first && number - first < count) {
            errno = error;
            return true;
        }
        return false;
    };
    auto open = calls.open;
    calls.open = [=](const char* path, int flags, mode_t mode) {
        return fails() ? -1 : open(path, flags, mode);
    };
    auto openat = calls.openat;
    calls.openat = [=](int folder, const char* path, int flags, mode_t mode) {
        return fails() ? -1 : openat(folder, path, flags, mode);
    };
    auto shmOpen = calls.shm_open;
    calls.shm_open = [=](const char* name, int flags, mode_t mode) {
        return fails() ? -1 : shmOpen(name, flags, mode);
    };
    auto pipe2 = calls.pipe2;
    calls.pipe2 = [=](int fds[2], int flags) { return fails() ? -1 : pipe2(fds, flags); };
    auto inotifyInit = calls.inotify_init1;
    calls.inotify_init1 = [=](int flags) { return fails() ? -1 : inotifyInit(flags); };
    auto timerCreate = calls.timerfd_create;
    calls.timerfd_create = [=](int clock, int flags) {
        return fails() ? -1 : timerCreate(clock, flags);
    };
    auto epollCreate = calls.epoll_create1;
    calls.epoll_create1 = [=](int flags) { return fails() ? -1 : epollCreate(flags); };
    auto signalFd = calls.signalfd;
    calls.signalfd = [=](int fd, const sigset_t* mask, int flags) {
        return fd < 0 && fails() ? -1 : signalFd(fd, mask, flags);
    };
    auto eventFd = calls.eventfd;
    calls.eventfd = [=](unsigned int value, int flags) {
        return fails() ? -1 : eventFd(value, flags);
    };
    auto fcntl = calls.fcntl;
    calls.fcntl = [=](int fd, int command, int argument) {
        const bool duplicates = command == F_DUPFD || command == F_DUPFD_CLOEXEC;
        return duplicates && fails() ? -1 : fcntl(fd, command, argument);
    };
    return made;
}

// The number of descriptors open in the process (the listing's own descriptor counts in every
// count alike).
inline int OpenDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A row of a table of faults: its name (what a failure report names), what it does to the
// table of system calls, and whether the operation under test still succeeds under it (as it
// must under the interruptions that it retries).
struct SystemCallFault {
    const char* name;
    std::function<void(zb::posix::SystemCalls&)> inject;
    bool succeeds;
};

// Calls `operation` with the fault's replacements in force on this thread, for that call alone,
// and returns what it returns: what the operation makes and destroys inside, it makes and
// destroys under the fault.
template <typename Operation>
decltype(auto) UnderFault(const SystemCallFault& fault, Operation&& operation) {
    zb::posix::ScopedSystemCallsForTesting seam;
    fault.inject(seam.Calls());
    return std::forward<Operation>(operation)();
}

// Calls `run` with each row of `faults`, under a trace of the row's name, and expects as many
// descriptors open in the process after each run as before it: a failure path closes all it
// opened, and so does a success after interruptions. A fatal failure ends the table.
template <typename Run>
void ForEachFault(std::span<const SystemCallFault> faults, Run&& run) {
    for (const SystemCallFault& fault : faults) {
        if (testing::Test::HasFatalFailure())
            return;
        SCOPED_TRACE(fault.name);
        const int descriptors = OpenDescriptorCount();
        run(fault);
        if (testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(descriptors, OpenDescriptorCount()) << "a descriptor was left open";
    }
}

} // namespace zb::test
