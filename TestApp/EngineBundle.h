// The engine bundle: where the launcher finds Host.bundle, the bundle object with the name
// string of its factory for the life of an engine run, and why a bundle gave no factory.
//
// The engine is looked for first at "../Quorvel.bundle/Contents/MacOS/Host.bundle" relative to
// the launcher's own application bundle (that is, inside Quorvel.bundle in the folder that holds
// the launcher), then at the machine-wide install location under `machineRoot` ("" for the
// machine itself). QUORVEL_ENGINE_BUNDLE, for engine development, names the one bundle tried
// instead of both.
#pragma once

#include "Common/Mac/AutoRef.h"
#include "Include/QuorvelInterfaces.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <string_view>
#include <vector>

// One place where the launcher looks for the engine bundle.
struct EngineBundlePlace {
    const char* what; // "beside the launcher", "machine-wide" or "QUORVEL_ENGINE_BUNDLE"
    std::string path; // absolute, without "." or ".." components
};

// The places tried, in order: the one `engineBundleVariable` names when it is not empty
// (relative to the current folder), else beside `launcherBundle` (left out when it is null) and
// then machine-wide. Empty when the variable's path cannot be made absolute.
std::vector<EngineBundlePlace> EngineBundlePlaces(CFURLRef launcherBundle,
                                                  std::string_view machineRoot,
                                                  std::string_view engineBundleVariable = {});

// The engine bundle (the Create rule) at the first of `places` that holds a folder, or null.
CFBundleRef OpenFirstEngineBundle(const std::vector<EngineBundlePlace>& places);

// The engine bundle (the Create rule), or null when there is none at either location. A null
// `launcherBundle` skips the first location.
CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot);

// The engine bundle at `path` alone (a relative path is taken from the current folder), or null
// when no folder is there.
CFBundleRef OpenEngineBundleAt(std::string_view path);

// How the factory is looked up in a bundle: CFBundleGetFunctionPointerForName in the launcher;
// tests put a fake engine's factory here.
using FactoryLookup = void* (*)(CFBundleRef bundle, CFStringRef functionName);

// Owns the located bundle object and, once the factory is looked up, the factory-name string;
// releases the bundle object, then the string.
class EngineBundle {
public:
    explicit EngineBundle(CFBundleRef bundle) : bundle_(bundle) {}

    bool IsFound() const { return static_cast<bool>(bundle_); }
    CFBundleRef Get() const { return bundle_.Get(); }

    // Creates the string "QuorvelCreateInstance" and looks the factory up by it; null when
    // the bundle does not export it.
    QuorvelCreateInstanceFunction LookUpFactory(FactoryLookup lookUp);

private:
    // Members go in reverse order: the bundle object is released before the string.
    AutoRelease<CFStringRef> factoryName_;
    AutoRelease<CFBundleRef> bundle_;
};

// Why a bundle gave no factory, told without running its code beyond loading it: its
// executable does not load (it names none, the file is missing or no ELF shared object, or the
// dynamic loader refuses it, in the loader's words), or it loads and exports no function
// "QuorvelCreateInstance" (with what the symbol tables hold instead and how to mend it).
struct MissingFactory {
    bool loads = false;
    std::string reason; // one line, with the executable's path
};
MissingFactory ExplainMissingFactory(CFBundleRef bundle);

// The file-system path of a bundle object's folder, or "(no path)".
std::string BundlePath(CFBundleRef bundle);
