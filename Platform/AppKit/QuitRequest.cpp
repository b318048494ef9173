#include "AppKit/QuitRequest.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zb::appkit {

static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set in a signal handler");

QuitRequest::QuitRequest() {
    // Non-blocking, so that a run loop drains it without ever waiting on it.
    wakeUpDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watchDescriptor_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

QuitRequest::~QuitRequest() {
    // An eventfd close is not interrupted; nothing to retry.
    for (const int descriptor : {wakeUpDescriptor_, watchDescriptor_}) {
        if (descriptor >= 0)
            close(descriptor);
    }
}

namespace {

void Signal(int eventDescriptor) {
    if (eventDescriptor < 0)
        return;
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = write(eventDescriptor, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    // EAGAIN means the counter is already non-zero, so the descriptor is readable anyway.
}

} // namespace

void QuitRequest::Request() noexcept {
    const int savedErrno = errno;
    requested_.store(true, std::memory_order_release);
    Signal(wakeUpDescriptor_);
    Signal(watchDescriptor_);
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
        if (sigaction(signalNumber, &action, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace zb::appkit
