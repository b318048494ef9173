// The engine bundle: where the launcher finds Host.bundle, and the bundle object with the name
// string of its factory for the life of an engine run.
//
// The engine is looked for first at "../Quorvel.bundle/Contents/MacOS/Host.bundle" relative to
// the launcher's own application bundle (that is, inside Quorvel.bundle in the folder that holds
// the launcher), then at the machine-wide install location under `machineRoot` ("" for the
// machine itself).
#pragma once

#include "Include/QuorvelInterfaces.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

// The engine bundle (the Create rule), or null when there is none at either location. A null
// `launcherBundle` skips the first location.
CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot);

// The engine bundle at `path` alone (QUORVEL_ENGINE_BUNDLE, for engine development; a relative
// path is taken from the current folder), or null when no folder is there: the two places are
// then not tried.
CFBundleRef OpenEngineBundleAt(std::string_view path);

// How the factory is looked up in a bundle: CFBundleGetFunctionPointerForName in the launcher;
// tests put a fake engine's factory here.
using FactoryLookup = void* (*)(CFBundleRef bundle, CFStringRef functionName);

// Owns the located bundle object and, once the factory is looked up, the factory-name string;
// releases the bundle object, then the string.
class EngineBundle {
public:
    explicit EngineBundle(CFBundleRef bundle) : bundle_(bundle) {}
    ~EngineBundle();
    EngineBundle(const EngineBundle&) = delete;
    EngineBundle& operator=(const EngineBundle&) = delete;

    bool IsFound() const { return bundle_ != nullptr; }

    // Creates the string "QuorvelCreateInstance" and looks the factory up by it; null when
    // the bundle does not export it.
    QuorvelCreateInstanceFunction LookUpFactory(FactoryLookup lookUp);

private:
    CFBundleRef bundle_;
    CFStringRef factoryName_ = nullptr;
};
