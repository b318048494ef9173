// An advisory lock (flock) on a cross-process object's descriptor, held for a scope, internal
// to DirectConnect/Source.
//
// The lock is never waited for without limit: a holder may be stopped (SIGSTOP, a debugger)
// or hung. It is tried without blocking, with a short back-off between tries, for at most
// kLockWaitLimit (two seconds: a healthy holder keeps the record's lock for well under a
// millisecond); after that the lock counts as not had and the caller fails in its own
// documented way. Interrupted tries are repeated within the same limit.
#pragma once

#include <chrono>

namespace DCQV::internal {

inline constexpr std::chrono::milliseconds kLockWaitLimit{2000};

// Takes the lock (`operation` LOCK_SH or LOCK_EX) within the limit; false when it was not had.
// The lock then lasts until it is dropped or the descriptor is closed.
bool LockWithinLimit(int descriptor, int operation);

// The lock for a scope: taken within the limit, dropped at the end of the scope.
class ObjectLock {
public:
    ObjectLock(int descriptor, int operation)
        : descriptor_(descriptor), locked_(LockWithinLimit(descriptor, operation)) {}
    ~ObjectLock();
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    bool Locked() const { return locked_; }

private:
    int descriptor_;
    bool locked_;
};

} // namespace DCQV::internal
