// One run of the launcher's call sequence against the engine, in a child process of the
// validator, with a CheckingHost; its progress goes to the parent as lines on a pipe.
//
// The sequence is the launcher's: load the bundle and look the factory up, create the engine
// with the host, Initialize, SetSourceId("01") on its source properties, Start on its app
// manager, OpenProject (with a project), ShowUI (when the UI is shown), SelectOutputDevice
// (with a device), wait a little for the engine to ask to quit, then ask it to quit and tear
// it down as the launcher does. Before each step the child writes "step <check>\t<what>"; each
// judged check gives "pass <check>\t<note>" or "fail <check>\t<reason>". A crash or a hang is
// the parent's to see (ChildCheck.h).
//
// The full run (the default options) judges the checks load, create, run, references,
// threads and teardown; every other scenario judges its own check alone.
#pragma once

#include "TestApp/OptionParsers.h"

#include <string>

namespace engine_check {

struct Scenario {
    std::string check; // "run", "hidden-start", "output-device-NDI", "missing-project"
    bool full = false;
    bool showUI = true;
    OutputDeviceChoice outputDevice;
    std::string projectPath; // "" for none
};

struct RunSettings {
    std::string bundle;
    bool strict = false;
    double stepSeconds = 5;     // the time limit of each step
    int waitMilliseconds = 200; // how long the engine may run before it is asked to quit
    bool engineOutput = false;  // keep the engine's standard output and error
};

// Runs in the child: writes to `report` and returns the child's exit status (0).
int RunScenario(const Scenario& scenario, const RunSettings& settings, int report);

} // namespace engine_check
