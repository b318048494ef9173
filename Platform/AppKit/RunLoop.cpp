#include "AppKit/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace zb::appkit {
namespace {

void Drain(int descriptor) {
    uint64_t count;
    ssize_t got;
    do {
        got = read(descriptor, &count, sizeof count);
    } while (got < 0 && errno == EINTR);
}

int MillisecondsUntil(RunLoop::Clock::time_point deadline) {
    const auto remaining = deadline - RunLoop::Clock::now();
    if (remaining <= RunLoop::Clock::duration::zero())
        return 0;
    // Rounded up, so that the pass does not wake just before its deadline and spin.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<decltype(milliseconds)>(milliseconds, INT32_MAX));
}

} // namespace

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
    for (;;) {
        const int ready = poll(descriptors.data(), descriptors.size(), MillisecondsUntil(deadline));
        if (ready > 0) {
            for (const pollfd& descriptor : descriptors) {
                if (descriptor.revents != 0)
                    Drain(descriptor.fd);
            }
            return true;
        }
        if (ready == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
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
    if (found != sources.end())
        sources.erase(found);
}

} // namespace zb::appkit
