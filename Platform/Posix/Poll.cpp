#include "Platform/Posix/Poll.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zb::posix {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero())
        return 0;
    // Rounded up, so that the wait does not end just before its deadline and spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT_MAX));
}

} // namespace

int PollUntil(pollfd* descriptors, nfds_t count, Clock::time_point deadline) {
    for (;;) {
        const int ready = Sys().poll(descriptors, count, MillisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // A wait cut at INT_MAX milliseconds is not the deadline yet.
        if (ready == 0 && Clock::now() < deadline)
            continue;
        return ready;
    }
}

int PollWaiting(pollfd* descriptors, nfds_t count) {
    return RetryAfterSignal(-1, [&] { return Sys().poll(descriptors, count, -1); });
}

} // namespace zb::posix
