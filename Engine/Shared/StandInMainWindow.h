// The main window of an engine that has none to show (the reference engine always, the titling
// engine without a display): it "closes", that is, it calls the host's onMainWindowClosed(true),
// when the user presses Enter on a terminal (standard input a terminal), or, without a terminal,
// after the milliseconds in an environment variable of the engine's (3000 when unset or not a
// number), so that a run ends by itself. It waits on a thread of its own; Close() (and the
// destructor) stops that thread without calling the host, for an engine torn down first.
#pragma once

#include "Include/QuorvelInterfaces.h"
#include "Shared/EngineMessages.h"

#include <thread>

namespace examples {

class StandInMainWindow {
public:
    // `closeDelayVariable` names the environment variable of the delay; kept, not copied.
    StandInMainWindow(const EngineMessages& messages, const char* closeDelayVariable)
        : messages_(messages), closeDelayVariable_(closeDelayVariable) {}
    ~StandInMainWindow() { Close(); }
    StandInMainWindow(const StandInMainWindow&) = delete;
    StandInMainWindow& operator=(const StandInMainWindow&) = delete;

    // Starts waiting for the close; true when it waits (also when it already did), false when
    // its thread could not be set up. `host` must outlive the window (Close() before releasing it).
    bool Open(IQuorvelHost* host);
    void Close();

private:
    // True when the user closed the window (or the delay passed), false when told to stop.
    bool WaitForClose(bool onTerminal, long milliseconds);

    const EngineMessages& messages_;
    const char* const closeDelayVariable_;
    int stopPipe_[2] = {-1, -1};
    std::thread watcher_;
};

} // namespace examples
