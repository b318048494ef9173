// TestThread: the application's delegate, which is also the worker thread that carries the
// whole engine run.
//
// The main thread delivers the open-file event (OpenFile keeps a copy of the name, replacing an
// earlier one, and never refuses) and the end of launching, which starts the worker. The
// worker holds the presence marker "Quorvel" for its whole run, reads the name of the
// open-file event once at its start, scans the command line, runs the engine and asks the
// application to terminate; its last step removes the marker. When the engine has not returned
// within the grace period after a quit request, the process ends without it (QuitDeadline).
// Result() tells how far the engine run got, once the application's Run() has returned.
#pragma once

#include "AppKit/Application.h"
#include "AppKit/Thread.h"
#include "TestApp/EngineRun.h"
#include "TestApp/QuitDeadline.h"

#include <optional>
#include <string>

class TestThread final : public zb::appkit::Thread, public zb::appkit::ApplicationDelegate {
public:
    // `argv` is the process's own argument vector; it is not copied.
    TestThread(int argc, char** argv) : argc_(argc), argv_(argv) {}

    bool OpenFile(const char* fileName) override;
    void DidFinishLaunching() override;

    // Read on the main thread after Run() returned: every thread's Main() has ended by then.
    const EngineRunResult& Result() const { return result_; }

protected:
    void Main() override;

private:
    // Every step of the worker run between making the presence marker and removing it.
    void RunWithMarker();

    const int argc_;
    char** const argv_;
    std::optional<std::string> inputFileName_;
    EngineRunResult result_;
    QuitDeadline quitDeadline_{zb::appkit::QuitRequest::Process()};
};
