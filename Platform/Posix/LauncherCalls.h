// The system calls of the launcher's application layer that the layer's main table
// (SystemCalls.h) does not carry: event counters (eventfd) and the path of the process's own
// executable (realpath) (internal: this header is not installed).
//
// They work as the main table does: every call goes through LauncherSys(), which outside a test
// holds the system's own functions with their own contracts (the result and errno are exactly
// those of the call), and nothing here retries on EINTR (see Eintr.h).
#pragma once

#include <functional>

namespace zb::posix {

struct LauncherCalls {
    std::function<int(unsigned int initialValue, int flags)> eventfd;
    // As realpath(path, nullptr): a path the caller frees with free(), or null with errno set.
    std::function<char*(const char* path)> realpath;
};

// The table in force on the calling thread: the system's calls, or a test's replacement.
const LauncherCalls& LauncherSys();

// Test seam, as ScopedSystemCallsForTesting: while an instance lives, the calls made on the
// thread that created it go through Calls(), which starts as a copy of the table in force.
// Instances nest; each restores the table that was in force before it.
class ScopedLauncherCallsForTesting {
public:
    ScopedLauncherCallsForTesting();
    ~ScopedLauncherCallsForTesting();
    ScopedLauncherCallsForTesting(const ScopedLauncherCallsForTesting&) = delete;
    ScopedLauncherCallsForTesting& operator=(const ScopedLauncherCallsForTesting&) = delete;

    LauncherCalls& Calls() { return calls_; }

private:
    LauncherCalls calls_;
    const LauncherCalls* previous_;
};

} // namespace zb::posix
