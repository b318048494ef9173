/*
 * Picks, at each lookup, the calling thread's replacement table if there is one, else a
 * process-wide table filled on first use.
 */
#include "Platform/Posix/ProcessCalls.h"

#include <climits>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zb::posix {
namespace {

thread_local const ProcessCalls* replacedCalls = nullptr;

ProcessCalls SystemsOwnCalls() {
    ProcessCalls calls;
    calls.eventfd = ::eventfd;
    calls.sigaction = ::sigaction;
    calls.geteuid = ::geteuid;
    calls.realpath = [](const char* path) { return ::realpath(path, nullptr); };
    calls.exit_immediately = ::_exit;
    return calls;
}

} // namespace

const ProcessCalls& ProcessSys() {
    if (replacedCalls != nullptr)
        return *replacedCalls;
    static const ProcessCalls systemsOwn = SystemsOwnCalls();
    return systemsOwn;
}

ScopedProcessCallsForTesting::ScopedProcessCallsForTesting()
    : calls_(ProcessSys()), previous_(replacedCalls) {
    replacedCalls = &calls_;
}

// Nested instances must end in reverse order and on the thread that made them: the pointer is per
// thread and may lead into an outer instance.
ScopedProcessCallsForTesting::~ScopedProcessCallsForTesting() {
    replacedCalls = previous_;
}

} // namespace zb::posix
