// QuitRequest: a request to quit the application, made once from any thread (or a signal
// handler) and noticed at once by the thread that waits for it.
//
// It is a flag that only ever goes from false to true, and a wake-up source (an eventfd) that
// becomes readable when the flag is set, so that a run loop holding the source returns from its
// pass right away instead of at its deadline. Request() is async-signal-safe.
//
// The process has one QuitRequest, Process(); InstallQuitSignals() makes SIGINT, SIGTERM and
// SIGHUP set it, so that closing the terminal or shutting the machine down asks the launcher
// to quit exactly as the engine's own quit request does. A request that arrives before anyone
// waits stays set. Tests make QuitRequests of their own.
#pragma once

#include "Platform/Posix/ScopedFd.h"

#include <atomic>

namespace zb::appkit {

class QuitRequest {
public:
    QuitRequest();
    ~QuitRequest() = default;
    QuitRequest(const QuitRequest&) = delete;
    QuitRequest& operator=(const QuitRequest&) = delete;

    // Sets the flag and signals the wake-up source. Safe in a signal handler.
    void Request() noexcept;
    bool IsRequested() const noexcept { return requested_.load(std::memory_order_acquire); }

    // The readable-when-requested descriptor, for a run loop's wake-up source; -1 when the
    // system could not make one (the flag still works, a waiter then sees it at its deadline).
    int WakeUpDescriptor() const noexcept { return wakeUpDescriptor_.Get(); }

    // A second readable-when-requested descriptor that nobody drains, for a watcher that must
    // see the request whoever else waits for it (a run loop drains the wake-up source). Only
    // poll it; -1 when the system could not make one.
    int WatchDescriptor() const noexcept { return watchDescriptor_.Get(); }

    static QuitRequest& Process();

private:
    std::atomic<bool> requested_{false};
    zb::posix::ScopedFd wakeUpDescriptor_;
    zb::posix::ScopedFd watchDescriptor_;
};

// Makes SIGINT, SIGTERM and SIGHUP call QuitRequest::Process().Request(). False when a
// handler could not be installed.
bool InstallQuitSignals();

} // namespace zb::appkit
