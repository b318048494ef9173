#include "TestApp/EngineBundle.h"

#include "Common/InstallPaths.h"
#include "TestApp/Diagnostics.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr char kEngineBundleBesideLauncher[] = "../Quorvel.bundle/Contents/MacOS/Host.bundle";

CFBundleRef BundleBesideLauncher(CFURLRef launcherBundle) {
    if (launcherBundle == nullptr)
        return nullptr;
    const AutoRelease<CFStringRef> relativePath(CFStringCreateWithCString(
        kCFAllocatorDefault, kEngineBundleBesideLauncher, kCFStringEncodingUTF8));
    const AutoRelease<CFURLRef> location(CFURLCreateCopyAppendingPathComponent(
        kCFAllocatorDefault, launcherBundle, relativePath.Get(), true));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.Get());
    zb::launcher::DiagnoseBundlePlace("engine bundle beside the launcher", location.Get(), bundle);
    return bundle;
}

CFBundleRef MachineWideBundle(std::string_view machineRoot) {
    const std::string path = std::string(machineRoot) + zb::install::kEngineBundlePath;
    const AutoRelease<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), true));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.Get());
    zb::launcher::DiagnoseBundlePlace("machine-wide engine bundle", location.Get(), bundle);
    return bundle;
}

} // namespace

CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot) {
    if (CFBundleRef bundle = BundleBesideLauncher(launcherBundle))
        return bundle;
    return MachineWideBundle(machineRoot);
}

CFBundleRef OpenEngineBundleAt(std::string_view path) {
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error || absolute.empty())
        return nullptr;
    const AutoRelease<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(absolute.data()),
        static_cast<CFIndex>(absolute.size()), true));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.Get());
    zb::launcher::DiagnoseBundlePlace("engine bundle from QUORVEL_ENGINE_BUNDLE", location.Get(),
                                      bundle);
    return bundle;
}

QuorvelCreateInstanceFunction EngineBundle::LookUpFactory(FactoryLookup lookUp) {
    factoryName_ = CFStringCreateWithCString(kCFAllocatorDefault, "QuorvelCreateInstance",
                                             kCFStringEncodingUTF8);
    void* factory = lookUp(bundle_.Get(), factoryName_.Get());
    if (factory == nullptr)
        zb::launcher::DiagnoseMissingFactory(bundle_.Get());
    return reinterpret_cast<QuorvelCreateInstanceFunction>(factory);
}
