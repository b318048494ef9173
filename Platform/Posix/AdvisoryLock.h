// AdvisoryLock: an advisory lock (flock) on an open file, held for a scope.
//
// The lock is taken in one of three ways. Trying takes it only when it can be had at once.
// Waiting (no limit given) blocks until the lock is had,
// repeating a wait that a signal interrupts. Within a limit, the lock is tried without blocking,
// with a back-off between tries that grows from 100 microseconds to 20 milliseconds, until it
// is had or `limit` has passed (a holder may be stopped or hung); interrupted tries are
// repeated within the same limit. Any other failure (EBADF, ENOLCK, ...) ends the attempt at
// once. A lock not had is reported by Locked() and the caller goes on in its own documented
// way. The guard drops a lock it holds when it ends (closing the file's last descriptor would
// drop it as well); it never closes the descriptor, which must outlive it.
#pragma once

#include <chrono>

namespace zb::posix {

// `operation` is LOCK_SH or LOCK_EX. True when the lock is held; it then lasts until it is
// dropped (Unlock) or the file's last descriptor is closed.
bool LockWaiting(int fd, int operation);
bool LockWithinLimit(int fd, int operation, std::chrono::milliseconds limit);
// Tries the lock once without waiting (a try that a signal interrupts is made again). False
// with errno set when it is not had: EWOULDBLOCK when another descriptor holds a lock that
// excludes it, for a probe that tells a held file from an abandoned one.
bool TryLock(int fd, int operation);
// Drops this descriptor's lock; nothing is reported.
void Unlock(int fd);

class AdvisoryLock {
public:
    AdvisoryLock(int fd, int operation) : fd_(fd), locked_(LockWaiting(fd, operation)) {}
    AdvisoryLock(int fd, int operation, std::chrono::milliseconds limit)
        : fd_(fd), locked_(LockWithinLimit(fd, operation, limit)) {}
    ~AdvisoryLock();
    AdvisoryLock(const AdvisoryLock&) = delete;
    AdvisoryLock& operator=(const AdvisoryLock&) = delete;

    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_;
};

} // namespace zb::posix
