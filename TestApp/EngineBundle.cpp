/*
 * Turns the launcher's location, a machine root or an override into an ordered list of candidate
 * folders, and opens the first that gives a bundle object. LocateEngineBundle and
 * OpenEngineBundleAt are two ways into that same list and loop. The bundle they return belongs to
 * the caller, who can hand it to an EngineBundle for the factory lookup. When the lookup finds
 * nothing, ExplainMissingFactory examines the bundle's executable step by step and words the first
 * cause it meets.
 */
#include "TestApp/EngineBundle.h"

#include "Common/InstallPaths.h"
#include "CoreFoundation/BundleExecutable.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/EngineExecutable.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Starts with ".." because it is joined to the launcher bundle itself: "/Apps/L.app" leads to
// "/Apps/Quorvel.bundle/Contents/MacOS/Host.bundle".
constexpr char kEngineBundleBesideLauncher[] = "../Quorvel.bundle/Contents/MacOS/Host.bundle";

// Empty for a null URL or a path too long for the buffer; callers test for empty to leave out a
// place or to print a placeholder.
std::string PathOf(CFURLRef location) {
    UInt8 path[4096];
    if (location == nullptr || !CFURLGetFileSystemRepresentation(location, true, path, sizeof path))
        return std::string();
    return reinterpret_cast<const char*>(path);
}

// The final true marks the URL as a folder, whether or not one exists at the path.
CFURLRef CreateFolderURL(const std::string& path) {
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*>(path.data()),
                                                   static_cast<CFIndex>(path.size()), true);
}

// The URL is released on return, while the bundle, if there is one, passes to the caller to
// release.
CFBundleRef OpenPlace(const EngineBundlePlace& place) {
    const AutoRelease<CFURLRef> location(CreateFolderURL(place.path));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.Get());
    zb::launcher::DiagnoseBundlePlace(place.what, location.Get(), bundle);
    return bundle;
}

} // namespace

std::vector<EngineBundlePlace> EngineBundlePlaces(CFURLRef launcherBundle,
                                                  std::string_view machineRoot,
                                                  std::string_view engineBundleVariable) {
    std::vector<EngineBundlePlace> places;
    if (!engineBundleVariable.empty()) {
        std::error_code error;
        const fs::path absolute = fs::absolute(fs::path(engineBundleVariable), error);
        // The override replaces both usual places even when it cannot be made absolute: the list
        // is then empty, with no fallback. From /work, "build/../Host.bundle" becomes
        // "/work/Host.bundle"; nothing needs to exist there yet.
        if (!error && !absolute.empty())
            places.push_back({"from QUORVEL_ENGINE_BUNDLE", absolute.lexically_normal()});
        return places;
    }
    // The launcher's bundle is a real path (the executable's, resolved), so ".." can be taken
    // off the text: the folder is the same, and its name reads as the one to install into.
    if (const std::string launcher = PathOf(launcherBundle); !launcher.empty())
        places.push_back({"beside the launcher",
                          (fs::path(launcher) / kEngineBundleBesideLauncher).lexically_normal()});
    // The texts are concatenated because a path join would discard machineRoot before an absolute
    // second part.
    places.push_back({"machine-wide", std::string(machineRoot) + zb::install::kEngineBundlePath});
    return places;
}

// Stops at the first bundle that opens, so later places are neither tried nor reported.
CFBundleRef OpenFirstEngineBundle(const std::vector<EngineBundlePlace>& places) {
    for (const EngineBundlePlace& place : places)
        if (CFBundleRef bundle = OpenPlace(place))
            return bundle;
    return nullptr;
}

// Leaves the override at its empty default, so QUORVEL_ENGINE_BUNDLE plays no part here.
CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot) {
    return OpenFirstEngineBundle(EngineBundlePlaces(launcherBundle, machineRoot));
}

CFBundleRef OpenEngineBundleAt(std::string_view path) {
    // Must be caught here: EngineBundlePlaces takes an empty override as unset and would list the
    // machine-wide place instead.
    if (path.empty())
        return nullptr;
    return OpenFirstEngineBundle(EngineBundlePlaces(nullptr, "", path));
}

// The name goes into a member instead of a local, so that the string outlives the lookup and the
// bundle object.
QuorvelCreateInstanceFunction EngineBundle::LookUpFactory(FactoryLookup lookUp) {
    factoryName_ = CFStringCreateWithCString(kCFAllocatorDefault, "QuorvelCreateInstance",
                                             kCFStringEncodingUTF8);
    return reinterpret_cast<QuorvelCreateInstanceFunction>(
        lookUp(bundle_.Get(), factoryName_.Get()));
}

std::string BundlePath(CFBundleRef bundle) {
    const AutoRelease<CFURLRef> location(bundle != nullptr ? CFBundleCopyBundleURL(bundle)
                                                           : nullptr);
    const std::string path = PathOf(location.Get());
    return path.empty() ? "(no path)" : path;
}

// The order matters: the file is inspected without running anything, and only a shared object goes
// on to EngineLoadError, where loading runs the engine's initializers. The facts gathered on the
// way then supply the advice for an engine that loads.
MissingFactory ExplainMissingFactory(CFBundleRef bundle) {
    const std::string bundlePath = BundlePath(bundle);
    const std::string executable = zb::cf::BundleExecutablePath(bundlePath);
    if (executable.empty())
        return {false, "the engine bundle " + bundlePath +
                           " names no executable (Contents/Info.plist CFBundleExecutable must be "
                           "a plain file name)"};
    const EngineExecutableFacts facts = InspectEngineExecutable(executable);
    if (facts.kind != EngineExecutableKind::SharedObject)
        return {false, "the engine's executable " + executable + " " + facts.problem};
    if (const std::string loadError = EngineLoadError(executable); !loadError.empty())
        return {false, "the engine's executable " + executable + " does not load: " + loadError};
    return {true,
            "the engine's executable " + executable + " loads, but " + MissingFactoryAdvice(facts)};
}
