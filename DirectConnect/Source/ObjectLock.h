// An advisory lock (flock) on a cross-process object's descriptor, held for a scope, internal
// to DirectConnect/Source.
//
// The lock is never waited for without limit: a holder may be stopped (SIGSTOP, a debugger)
// or hung. It is tried without blocking, with a short back-off between tries, for at most
// kLockWaitLimit (two seconds: a healthy holder keeps the record's lock for well under a
// millisecond); after that the lock counts as not had and the caller fails in its own
// documented way. Interrupted tries are repeated within the same limit; any other failure
// (ENOLCK) ends the attempt at once.
#pragma once

#include "Platform/Posix/AdvisoryLock.h"

#include <chrono>

namespace DCQV::internal {

inline constexpr std::chrono::milliseconds kLockWaitLimit{2000};

// Takes the lock (`operation` LOCK_SH or LOCK_EX) within the limit; false when it was not had.
// The lock then lasts until it is dropped or the descriptor is closed.
inline bool LockWithinLimit(int descriptor, int operation) {
    return zb::posix::LockWithinLimit(descriptor, operation, kLockWaitLimit);
}

// The lock for a scope: taken within the limit, dropped at the end of the scope.
class ObjectLock : public zb::posix::AdvisoryLock {
public:
    ObjectLock(int descriptor, int operation)
        : zb::posix::AdvisoryLock(descriptor, operation, kLockWaitLimit) {}
};

} // namespace DCQV::internal
