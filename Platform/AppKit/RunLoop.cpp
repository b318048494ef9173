/*
 * Polls the descriptors registered with a thread's loop and drains those that fired. Source
 * objects edit the same vector without a lock, so they must be created and destroyed on the loop's
 * thread.
 */
#include "AppKit/RunLoop.h"

#include "Platform/Posix/EventCounter.h"
#include "Platform/Posix/Poll.h"

#include <algorithm>
#include <poll.h>

namespace zb::appkit {

RunLoop& RunLoop::Current() {
    static thread_local RunLoop runLoop;
    return runLoop;
}

bool RunLoop::RunUntil(Clock::time_point deadline) {
    if (sources_.empty())
        return false;
    std::vector<pollfd> descriptors;
    descriptors.reserve(sources_.size());
    for (int source : sources_)
        descriptors.push_back(pollfd{source, POLLIN, 0});
    const int ready = zb::posix::PollUntil(descriptors.data(), descriptors.size(), deadline);
    if (ready < 0)
        return false;
    for (const pollfd& descriptor : descriptors) {
        // After a timeout no revents is set, so nothing is drained and the pass still returns
        // true.
        if (descriptor.revents != 0)
            zb::posix::DrainEventCounter(descriptor.fd);
    }
    return true;
}

RunLoop::Source::Source(RunLoop& runLoop, int descriptor)
    : runLoop_(runLoop), descriptor_(descriptor) {
    if (descriptor_ >= 0)
        runLoop_.sources_.push_back(descriptor_);
}

RunLoop::Source::~Source() {
    if (descriptor_ < 0)
        return;
    auto& sources = runLoop_.sources_;
    auto found = std::find(sources.begin(), sources.end(), descriptor_);
    // Erases one entry only, so a second Source on the same descriptor keeps its own.
    if (found != sources.end())
        sources.erase(found);
}

} // namespace zb::appkit
