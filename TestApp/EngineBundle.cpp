#include "TestApp/EngineBundle.h"

#include "Common/InstallPaths.h"

#include <string>

namespace {

constexpr char kEngineBundleBesideLauncher[] = "../Quorvel.bundle/Contents/MacOS/Host.bundle";

CFBundleRef BundleBesideLauncher(CFURLRef launcherBundle) {
    if (launcherBundle == nullptr)
        return nullptr;
    const AutoRelease<CFStringRef> relativePath(CFStringCreateWithCString(
        kCFAllocatorDefault, kEngineBundleBesideLauncher, kCFStringEncodingUTF8));
    const AutoRelease<CFURLRef> location(CFURLCreateCopyAppendingPathComponent(
        kCFAllocatorDefault, launcherBundle, relativePath.Get(), true));
    return CFBundleCreate(kCFAllocatorDefault, location.Get());
}

CFBundleRef MachineWideBundle(std::string_view machineRoot) {
    const std::string path = std::string(machineRoot) + zb::install::kEngineBundlePath;
    const AutoRelease<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), true));
    return CFBundleCreate(kCFAllocatorDefault, location.Get());
}

} // namespace

CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot) {
    if (CFBundleRef bundle = BundleBesideLauncher(launcherBundle))
        return bundle;
    return MachineWideBundle(machineRoot);
}

QuorvelCreateInstanceFunction EngineBundle::LookUpFactory(FactoryLookup lookUp) {
    factoryName_ = CFStringCreateWithCString(kCFAllocatorDefault, "QuorvelCreateInstance",
                                             kCFStringEncodingUTF8);
    return reinterpret_cast<QuorvelCreateInstanceFunction>(
        lookUp(bundle_.Get(), factoryName_.Get()));
}
