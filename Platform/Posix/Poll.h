// Waiting for descriptors to become ready (poll), internal to the platform layer and the
// launcher.
//
// A signal that interrupts the wait does not end it: the wait goes on with the time that is
// left (the time is never counted afresh). The result is poll's: the number of descriptors with
// events (their revents set), 0 when the deadline came first, -1 with errno set when the system
// refused to wait (never EINTR).
#pragma once

#include <chrono>
#include <poll.h>

namespace zb::posix {

// Waits until an event on `descriptors` or `deadline`. A deadline that has passed polls once
// without waiting; 0 is returned only once the deadline has come.
int PollUntil(pollfd* descriptors, nfds_t count, std::chrono::steady_clock::time_point deadline);

// Waits without a deadline until an event on `descriptors`.
int PollWaiting(pollfd* descriptors, nfds_t count);

} // namespace zb::posix
