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
// No bundle, no factory, a refused host reference or a null engine end the run at once,
// releasing what was taken. An interface the engine refuses skips its call. Nothing is
// reported: the run has no result.
#pragma once

#include "AppKit/QuitRequest.h"
#include "TestApp/EngineBundle.h"
#include "TestApp/LaunchOptions.h"

#include <string_view>

struct EngineRunPlaces {
    CFURLRef launcherBundle;      // the launcher's own application bundle; may be null
    std::string_view machineRoot; // "" for the machine itself
    FactoryLookup lookUpFactory;  // CFBundleGetFunctionPointerForName in the launcher
    // QUORVEL_ENGINE_BUNDLE: when not empty, the one bundle tried instead of the two places.
    std::string_view engineBundle = {};
};

void RunEngine(const LaunchOptions& options, const EngineRunPlaces& places,
               zb::appkit::QuitRequest& quitFlag);
