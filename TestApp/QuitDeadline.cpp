#include "TestApp/QuitDeadline.h"

#include "Platform/Posix/EventCounter.h"
#include "Platform/Posix/Poll.h"
#include "Platform/Posix/SystemCalls.h"

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

QuitDeadline::QuitDeadline(zb::appkit::QuitRequest& quitRequest,
                           std::chrono::milliseconds gracePeriod)
    : quitRequest_(quitRequest), gracePeriod_(gracePeriod),
      finished_(zb::posix::MakeEventCounter()) {}

QuitDeadline::~QuitDeadline() {
    {
        const std::lock_guard<std::mutex> lock(markerMutex_);
        ended_ = true;
    }
    if (watch_.joinable()) {
        zb::posix::SignalEventCounter(finished_.Get());
        watch_.join();
    }
}

void QuitDeadline::HoldMarker(const char* applicationName) {
    {
        const std::lock_guard<std::mutex> lock(markerMutex_);
        marker_.emplace(applicationName, nullptr, nullptr);
    }
    if (finished_.IsValid() && !watch_.joinable())
        watch_ = std::thread(&QuitDeadline::Watch, this);
}

void QuitDeadline::Finish() {
    {
        const std::lock_guard<std::mutex> lock(markerMutex_);
        marker_.reset();
        markerReleased_ = true;
    }
}

void QuitDeadline::Watch() {
    if (AwaitQuitRequest() && !AwaitFinishWithinGracePeriod())
        EndHungRun();
}

// True once a quit has been requested; false when the deadline was destroyed first.
bool QuitDeadline::AwaitQuitRequest() {
    const int watch = quitRequest_.WatchDescriptor();
    while (!quitRequest_.IsRequested()) {
        pollfd descriptors[] = {{finished_.Get(), POLLIN, 0}, {watch, POLLIN, 0}};
        // Without a watch descriptor the flag is looked at every second.
        const int ready = watch >= 0 ? zb::posix::PollWaiting(descriptors, 2)
                                     : zb::posix::PollUntil(descriptors, 2,
                                                            Clock::now() + std::chrono::seconds(1));
        if (ready < 0)
            return false;
        if (descriptors[0].revents != 0)
            return false;
    }
    return true;
}

bool QuitDeadline::AwaitFinishWithinGracePeriod() {
    pollfd finished = {finished_.Get(), POLLIN, 0};
    // A failed wait leaves no way to keep the time: the run then ends as it always did.
    return zb::posix::PollUntil(&finished, 1, Clock::now() + gracePeriod_) != 0;
}

void QuitDeadline::EndHungRun() {
    // Held to the end: the worker cannot let the marker go twice, or finish in between. A worker
    // that finished leaves a process whose main loop an engine still blocks: it ends too.
    const std::unique_lock<std::mutex> lock(markerMutex_);
    if (ended_)
        return; // ended at the very deadline
    if (!markerReleased_)
        marker_.reset();
    // No teardown and no exit handlers: the hung engine call may hold what they need.
    zb::posix::Sys()._exit(kHungEngineExitStatus);
}
