#include "Platform/Posix/EventCounter.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>

namespace zb::posix {

ScopedFd MakeEventCounter() {
    // The first use of a table makes it, under a lock that a signal handler must never take:
    // SignalEventCounter may run in one.
    (void)Sys();
    return ScopedFd(Sys().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void SignalEventCounter(int counter) noexcept {
    if (counter < 0)
        return;
    const int savedErrno = errno;
    const uint64_t one = 1;
    // EAGAIN means the count is at its maximum, so the counter is readable anyway.
    RetryAfterSignal(-1, [&] { return Sys().write(counter, &one, sizeof one); });
    errno = savedErrno;
}

void DrainEventCounter(int counter) {
    uint64_t count;
    RetryAfterSignal(-1, [&] { return Sys().read(counter, &count, sizeof count); });
}

} // namespace zb::posix
