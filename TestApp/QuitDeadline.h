// QuitDeadline: the end of a launcher whose engine does not let it end after a quit request.
//
// The worker run holds its presence marker here, and a thread of the deadline's own watches
// the quit request (the engine's own, or SIGINT, SIGTERM and SIGHUP). From the request on, the
// process has the grace period (kGracePeriod, five seconds) to end: the worker to finish its
// run and the main loop to return. If either has not by then, an engine call hangs or the
// engine blocks the main loop: the deadline lets the marker go (its name is removed when this
// process owns it) and ends the process at once with kHungEngineExitStatus, without the
// engine's teardown or the exit handlers, which the hung engine could block too. A process that
// ends in time is left alone and ends as always, with status 0.
//
// Contract:
//   - HoldMarker() makes the presence marker for the application name (as
//     DCQV::StandaloneApplication does, whatever its outcome) and starts the watch; the worker
//     calls it once, first. A deadline whose marker was never made ends nothing.
//   - Finish() is the worker's last step: it lets the marker go. Finish() and the forced end
//     exclude each other: one of them lets the marker go.
//   - The destructor stops the watch: the deadline ends nothing afterwards. Destroy it when the
//     process is done (after the main loop has returned), and only after the worker finished.
//   - A request that came before HoldMarker() starts the grace period at HoldMarker().
//   - When the system gives no descriptor for the watch, no deadline is kept (the run then ends
//     as it always did); without the quit request's watch descriptor, the request is seen within
//     a second.
#pragma once

#include "AppKit/QuitRequest.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "Platform/Posix/ScopedFd.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

class QuitDeadline {
public:
    static constexpr std::chrono::milliseconds kGracePeriod{5000};
    // As a command that outlived its time limit reports it.
    static constexpr int kHungEngineExitStatus = 124;

    explicit QuitDeadline(zb::appkit::QuitRequest& quitRequest,
                          std::chrono::milliseconds gracePeriod = kGracePeriod);
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline&) = delete;
    QuitDeadline& operator=(const QuitDeadline&) = delete;

    void HoldMarker(const char* applicationName);
    void Finish();

private:
    void Watch();
    bool AwaitQuitRequest();
    bool AwaitFinishWithinGracePeriod();
    void EndHungRun();

    zb::appkit::QuitRequest& quitRequest_;
    const std::chrono::milliseconds gracePeriod_;
    // Readable once the deadline is destroyed.
    zb::posix::ScopedFd finished_;
    std::mutex markerMutex_;
    std::optional<DCQV::StandaloneApplication> marker_; // guarded by markerMutex_
    bool markerReleased_ = false;                       // guarded by markerMutex_
    bool ended_ = false;                                // guarded by markerMutex_
    std::thread watch_;
};
