#include "Platform/Posix/AdvisoryLock.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <thread>

namespace zb::posix {

bool LockWaiting(int fd, int operation) {
    return RetryAfterSignal(-1, [&] { return Sys().flock(fd, operation); }) == 0;
}

bool LockWithinLimit(int fd, int operation, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::chrono::microseconds backOff{100};
    for (;;) {
        // The try comes before the deadline check, so even a zero limit gets one attempt.
        if (Sys().flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // Sleeps 100, 200, 400 microseconds and so on, cut to the time left.
        std::this_thread::sleep_for(std::min<Clock::duration>(backOff, deadline - now));
        backOff = std::min(backOff * 2, std::chrono::microseconds{20000});
    }
}

bool TryLock(int fd, int operation) {
    return RetryAfterSignal(-1, [&] { return Sys().flock(fd, operation | LOCK_NB); }) == 0;
}

void Unlock(int fd) {
    Sys().flock(fd, LOCK_UN);
}

AdvisoryLock::~AdvisoryLock() {
    if (locked_)
        Unlock(fd_);
}

} // namespace zb::posix
