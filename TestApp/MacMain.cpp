// The Quorvel launcher: runs the titling engine bundle Host.bundle as an application.
//
// The main thread runs the application's event loop (GLib's default main context, where an
// engine's windows live) with a TestThread as its delegate; the worker thread does the engine
// run. SIGINT, SIGTERM and SIGHUP ask the launcher to quit as the engine's own quit request
// does, whatever the main loop is doing.
//
// Exit status: 0 for a run that reached the engine; for one that never did, the status of its
// outcome (TestApp/EngineRun.h: 3 no engine bundle, 4 the executable does not load, 5 no
// factory, 6 the host refused, 7 no engine), after one line on standard error that says what
// was missing and where the launcher looked. The process that has not ended five seconds after
// a quit request (an engine call that does not return, or an engine that blocks the main loop)
// removes its marker and exits with status 124 (TestApp/QuitDeadline.h). "--help", "-h" and
// "--version" as the first argument answer instead, and QUORVEL_LAUNCHER_DEBUG tells each step
// on standard error (TestApp/Diagnostics.h).
#include "AppKit/Application.h"
#include "AppKit/AutoreleasePool.h"
#include "AppKit/QuitRequest.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/InformationOptions.h"
#include "TestApp/TestThread.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (AnswerInformationOption(argc, argv, stdout))
        return 0;
    // A signal is a quit request from the start, so one that comes before the engine exists
    // still makes the worker skip the wait.
    zb::appkit::InstallQuitSignals();
    const zb::appkit::AutoreleasePool pool;
    TestThread worker(argc, argv);
    zb::appkit::Application& application = zb::appkit::Application::Shared();
    application.SetDelegate(&worker);
    application.Run(argc, argv);
    const EngineRunResult& result = worker.Result();
    if (result.outcome != EngineRunOutcome::Ran)
        zb::launcher::Tell(result.problem);
    zb::launcher::Diagnose("the launcher ends");
    return static_cast<int>(result.outcome);
}
