// The layer's one policy for system calls that a signal interrupts (EINTR).
//
// A call that can be interrupted before it did anything (open, read, write, fsync, flock,
// waitpid, ...) is made again while it fails with EINTR: RetryAfterSignal for calls that
// report failure by a result and errno, RetryWhileInterrupted for those that return the error
// number itself (posix_fallocate, posix_spawn). The retry has no limit, as an interruption by
// a signal is always transient.
//
// close is never retried (ScopedFd::Close, CloseDescriptor): Linux releases the descriptor
// before close can be interrupted, so a second close could close a descriptor that another
// thread opened in the meantime.
#pragma once

#include <cerrno>
#include <type_traits>

namespace zb::posix {

// Calls `call` until it returns something other than `failure` or fails with an errno other
// than EINTR; returns its last result, errno as that call left it.
template <typename Call, typename Failure>
auto RetryAfterSignal(const Failure& failure, const Call& call) -> std::invoke_result_t<Call> {
    std::invoke_result_t<Call> result;
    do {
        errno = 0;
        result = call();
    } while (result == failure && errno == EINTR);
    return result;
}

// Calls `call`, which returns 0 or an error number, until it returns something other than EINTR.
template <typename Call>
int RetryWhileInterrupted(const Call& call) {
    int error;
    do {
        error = call();
    } while (error == EINTR);
    return error;
}

} // namespace zb::posix
