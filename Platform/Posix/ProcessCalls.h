// The system calls of the cross-process objects and of the launcher's process that the layer's
// main table (SystemCalls.h) does not carry: event counters, signal actions, the process's
// identity, its own executable and its immediate end (internal: this header is not installed).
//
// They work as the main table does: every call goes through ProcessSys(), which outside a test
// holds the system's own functions with their own contracts (the result and errno are exactly
// those of the call), and nothing here retries on EINTR (see Eintr.h). The entries are plain
// functions made once, so a call through the table is safe in a signal handler as the system's
// call is; ProcessSys() makes its table at the first use, which must not be in a handler.
#pragma once

#include <csignal>
#include <functional>
#include <sys/types.h>

namespace zb::posix {

struct ProcessCalls {
    std::function<int(unsigned int initialValue, int flags)> eventfd;
    std::function<int(int signal, const struct sigaction* action, struct sigaction* previous)>
        sigaction;
    std::function<uid_t()> geteuid;
    // As realpath(path, nullptr): a path the caller frees with free(), or null with errno set.
    std::function<char*(const char* path)> realpath;
    std::function<void(int status)> exit_immediately; // _exit: no exit handlers, no flushing
};

// The table in force on the calling thread: the system's calls, or a test's replacement.
const ProcessCalls& ProcessSys();

// Test seam, as ScopedSystemCallsForTesting: while an instance lives, the calls made on the
// thread that created it go through Calls(), which starts as a copy of the table in force.
// Instances nest; each restores the table that was in force before it.
class ScopedProcessCallsForTesting {
public:
    ScopedProcessCallsForTesting();
    ~ScopedProcessCallsForTesting();
    ScopedProcessCallsForTesting(const ScopedProcessCallsForTesting&) = delete;
    ScopedProcessCallsForTesting& operator=(const ScopedProcessCallsForTesting&) = delete;

    ProcessCalls& Calls() { return calls_; }

private:
    ProcessCalls calls_;
    const ProcessCalls* previous_;
};

} // namespace zb::posix
