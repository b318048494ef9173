#include "TestApp/QuitDeadline.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void SignalFinished(int descriptor) {
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = write(descriptor, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1000));
}

} // namespace

QuitDeadline::QuitDeadline(zb::appkit::QuitRequest& quitRequest,
                           std::chrono::milliseconds gracePeriod)
    : quitRequest_(quitRequest), gracePeriod_(gracePeriod),
      finished_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QuitDeadline::~QuitDeadline() {
    if (watch_.joinable()) {
        SignalFinished(finished_);
        watch_.join();
    }
    if (finished_ >= 0)
        close(finished_); // an eventfd close is not interrupted; nothing to retry
}

void QuitDeadline::HoldMarker(const char* applicationName) {
    {
        const std::lock_guard<std::mutex> lock(markerMutex_);
        marker_.emplace(applicationName, nullptr, nullptr);
    }
    if (finished_ >= 0 && !watch_.joinable())
        watch_ = std::thread(&QuitDeadline::Watch, this);
}

void QuitDeadline::Finish() {
    {
        const std::lock_guard<std::mutex> lock(markerMutex_);
        marker_.reset();
        markerReleased_ = true;
    }
    if (finished_ >= 0)
        SignalFinished(finished_);
}

void QuitDeadline::Watch() {
    if (AwaitQuitRequest() && !AwaitFinishWithinGracePeriod())
        EndHungRun();
}

// True once a quit has been requested; false when the worker finished first.
bool QuitDeadline::AwaitQuitRequest() {
    const int watch = quitRequest_.WatchDescriptor();
    while (!quitRequest_.IsRequested()) {
        pollfd descriptors[] = {{finished_, POLLIN, 0}, {watch, POLLIN, 0}};
        // Without a watch descriptor the flag is looked at every second.
        const int ready = poll(descriptors, 2, watch >= 0 ? -1 : 1000);
        if (ready < 0 && errno != EINTR)
            return false;
        if (descriptors[0].revents != 0)
            return false;
    }
    return true;
}

bool QuitDeadline::AwaitFinishWithinGracePeriod() {
    const Clock::time_point deadline = Clock::now() + gracePeriod_;
    for (;;) {
        pollfd finished = {finished_, POLLIN, 0};
        const int ready = poll(&finished, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // no way left to keep the time: the run ends as it always did
        if (ready == 0 && Clock::now() >= deadline)
            return false;
    }
}

void QuitDeadline::EndHungRun() {
    // Held to the end: the worker cannot let the marker go twice, or finish in between.
    const std::unique_lock<std::mutex> lock(markerMutex_);
    if (markerReleased_)
        return; // finished at the very deadline
    marker_.reset();
    // No teardown and no exit handlers: the hung engine call may hold what they need.
    _exit(kHungEngineExitStatus);
}
