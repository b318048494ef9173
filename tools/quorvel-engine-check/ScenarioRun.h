// One run of the launcher's call sequence against the engine, in a child process of the
// validator, with a CheckingHost; its progress goes to the parent as lines on a pipe.
//
// The sequence is the launcher's: load the bundle and look the factory up, create the engine
// with the host, Initialize, SetSourceId("01") on its source properties, Start on its app
// manager, then OpenProject (with a project), ShowUI (when the UI is shown) and
// SelectOutputDevice (with a device) in the scenario's order of these optional calls (the
// launcher's, unless a seed shuffled them), wait a little for the engine to ask to quit, then ask
// it to quit and tear it down as the launcher does. Before each step the child writes "step
// <check>\t<what>"; each judged check gives "pass <check>\t<note>" or "fail <check>\t<reason>". A
// crash or a hang is the parent's to see (ChildCheck.h).
//
// The child runs as the launcher does: its main thread runs the application's event loop
// (GLib's default main context, Platform/AppKit's Application) and the sequence runs on a worker
// thread, so that an engine that hands its user interface to the main loop finds one there.
//
// The full run (the default options) judges the checks load, create, run, references,
// threads and teardown; every other scenario judges its own check alone. The user-interface
// scenario does not wait: after ShowUI the engine must map a window (one whose _NET_WM_PID is
// the child's) within the time limit, and the window manager's close request sent to it must
// make the engine call onMainWindowClosed or quitApp within the time limit again. It runs with
// WAYLAND_DISPLAY removed, so that the engine opens its window on the X display it is watched on.
#pragma once

#include "TestApp/OptionParsers.h"

#include <string>
#include <vector>

namespace engine_check {

// The output devices by keyword, in the launcher's order (their numbers are 0 to 6).
inline constexpr const char* kOutputDevices[] = {"None", "DeckLink",  "DirectConnection", "HDMI",
                                                 "NDI",  "Tricaster", "WatchFolder"};

// The calls of the sequence that an option brings: a host may make them in any order.
enum class OptionalCall { OpenProject, ShowUI, SelectOutputDevice };

struct Scenario {
    std::string check; // "run", "hidden-start", "output-device-NDI", "missing-project"
    bool full = false;
    bool showUI = true;
    OutputDeviceChoice outputDevice;
    std::string projectPath;    // "" for none
    bool userInterface = false; // the user-interface check: a window, and its close request
    // The order of the optional calls that the scenario makes; the launcher's by default.
    std::vector<OptionalCall> optionalCalls = {OptionalCall::OpenProject, OptionalCall::ShowUI,
                                               OptionalCall::SelectOutputDevice};
};

struct RunSettings {
    std::string bundle;
    bool strict = false;
    double stepSeconds = 5;     // the time limit of each step
    int waitMilliseconds = 200; // how long the engine may run before it is asked to quit
    bool engineOutput = false;  // keep the engine's standard output and error
    // --display: the X display of every child (WAYLAND_DISPLAY removed); "" for $DISPLAY.
    std::string display;
};

// Whether the user-interface check can run here: an X display that opens, the one --display
// names or else $DISPLAY. When not, `reason` says why ("no display"; "needs an X display" under
// Wayland alone; the display that does not open), and `asked` tells that --display named it,
// which makes its absence fail the run.
struct DisplayFinding {
    bool usable = false;
    bool asked = false;
    std::string reason;
};
DisplayFinding FindDisplay(const RunSettings& settings);

// Runs in the child: writes to `report` and returns the child's exit status (0).
int RunScenario(const Scenario& scenario, const RunSettings& settings, int report);

} // namespace engine_check
