// One engine run, from locating the engine bundle to releasing it: the part of the worker run
// that talks to the engine.
//
// In order: locate the bundle and look its factory up; create the host object and take the
// launcher's reference to it; create the engine; Initialize it, give its source properties
// the id "01", Start its app manager, open the project (when there is one), show the UI
// between a switch to a foreground application and back to a UI element (when the UI is to
// be shown) and select the output device (when one was chosen); wait for the quit request
// unless it is already set; then release the engine instance, the app-manager and
// source-properties references, the host reference, the bundle and the factory name.
//
// No bundle, an executable that does not load, no factory, a refused host reference or a null
// engine end the run at once, releasing what was taken: the run never reached the engine, and
// its result says which of these it was and, in one line, what was missing and where the
// launcher looked. An interface the engine refuses skips its call.
#pragma once

#include "AppKit/QuitRequest.h"
#include "TestApp/EngineBundle.h"
#include "TestApp/LaunchOptions.h"

#include <string>
#include <string_view>

// How far a run got, in the order of its steps. Each value is the launcher's exit status for
// that outcome, documented in its --help, its manual page and the engine author's guide: other
// programs rely on them.
enum class EngineRunOutcome : int {
    Ran = 0,               // the engine was created and run to its teardown
    NoEngineBundle = 3,    // no bundle folder at any place tried
    EngineDoesNotLoad = 4, // it names no executable, or the executable does not load
    NoFactory = 5,         // the executable loads but exports no QuorvelCreateInstance
    HostRefused = 6,       // the host object gave no IID_QuorvelHost reference
    NoEngine = 7,          // the factory returned null
};

struct EngineRunResult {
    EngineRunOutcome outcome = EngineRunOutcome::Ran;
    std::string problem; // for every outcome but Ran: one line, without "quorvel: "
};

struct EngineRunPlaces {
    CFURLRef launcherBundle;      // the launcher's own application bundle; may be null
    std::string_view machineRoot; // "" for the machine itself
    FactoryLookup lookUpFactory;  // CFBundleGetFunctionPointerForName in the launcher
    // QUORVEL_ENGINE_BUNDLE: when not empty, the one bundle tried instead of the two places.
    std::string_view engineBundle = {};
};

EngineRunResult RunEngine(const LaunchOptions& options, const EngineRunPlaces& places,
                          zb::appkit::QuitRequest& quitFlag);
