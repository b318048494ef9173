/*
 * Polls a non-blocking flock against a deadline, and on destruction unlocks only what was actually
 * locked.
 */
#include "DirectConnect/Source/ObjectLock.h"

#include <algorithm>
#include <cerrno>
#include <sys/file.h>
#include <thread>

namespace DCQV::internal {

bool LockWithinLimit(int descriptor, int operation) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kLockWaitLimit;
    std::chrono::microseconds backOff{100};
    for (;;) {
        if (::flock(descriptor, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // Cut to the time left, so a last try still follows at the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(backOff, deadline - now));
        // Doubles from 100 µs through 12800, then stays at 20000 instead of reaching 25600.
        backOff = std::min(backOff * 2, std::chrono::microseconds{20000});
    }
}

ObjectLock::~ObjectLock() {
    if (locked_)
        ::flock(descriptor_, LOCK_UN);
}

} // namespace DCQV::internal
