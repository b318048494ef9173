#include "AppKit/QuitRequest.h"

#include "Platform/Posix/EventCounter.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <csignal>

namespace zb::appkit {

static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set in a signal handler");

QuitRequest::QuitRequest()
    : wakeUpDescriptor_(zb::posix::MakeEventCounter()),
      watchDescriptor_(zb::posix::MakeEventCounter()) {}

void QuitRequest::Request() noexcept {
    const int savedErrno = errno;
    requested_.store(true, std::memory_order_release);
    zb::posix::SignalEventCounter(wakeUpDescriptor_.Get());
    zb::posix::SignalEventCounter(watchDescriptor_.Get());
    errno = savedErrno;
}

QuitRequest& QuitRequest::Process() {
    // Never destroyed: a signal or an engine thread may still request a quit while the
    // process runs its exit handlers.
    static QuitRequest* const processRequest = new QuitRequest;
    return *processRequest;
}

namespace {

QuitRequest* signalTarget = nullptr; // set before the handlers are installed, never changed

void OnQuitSignal(int) {
    signalTarget->Request();
}

} // namespace

bool InstallQuitSignals() {
    signalTarget = &QuitRequest::Process();
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART; // the engine's own system calls go on after the request
    if (sigemptyset(&action.sa_mask) != 0)
        return false;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        if (zb::posix::Sys().sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace zb::appkit
