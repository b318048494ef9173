#include "TestApp/EngineBundle.h"

#include "Common/InstallPaths.h"

#include <memory>
#include <string>
#include <type_traits>

namespace {

constexpr char kEngineBundleBesideLauncher[] = "../Quorvel.bundle/Contents/MacOS/Host.bundle";

struct CFReleaser {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};
template <typename Ref>
using CFHolder = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

CFBundleRef BundleBesideLauncher(CFURLRef launcherBundle) {
    if (launcherBundle == nullptr)
        return nullptr;
    CFHolder<CFStringRef> relativePath(CFStringCreateWithCString(
        kCFAllocatorDefault, kEngineBundleBesideLauncher, kCFStringEncodingUTF8));
    CFHolder<CFURLRef> location(CFURLCreateCopyAppendingPathComponent(
        kCFAllocatorDefault, launcherBundle, relativePath.get(), true));
    return CFBundleCreate(kCFAllocatorDefault, location.get());
}

CFBundleRef MachineWideBundle(std::string_view machineRoot) {
    const std::string path = std::string(machineRoot) + zb::install::kEngineBundlePath;
    CFHolder<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), true));
    return CFBundleCreate(kCFAllocatorDefault, location.get());
}

} // namespace

CFBundleRef LocateEngineBundle(CFURLRef launcherBundle, std::string_view machineRoot) {
    if (CFBundleRef bundle = BundleBesideLauncher(launcherBundle))
        return bundle;
    return MachineWideBundle(machineRoot);
}

EngineBundle::~EngineBundle() {
    if (bundle_ != nullptr)
        CFRelease(bundle_);
    if (factoryName_ != nullptr)
        CFRelease(factoryName_);
}

QuorvelCreateInstanceFunction EngineBundle::LookUpFactory(FactoryLookup lookUp) {
    factoryName_ = CFStringCreateWithCString(kCFAllocatorDefault, "QuorvelCreateInstance",
                                             kCFStringEncodingUTF8);
    return reinterpret_cast<QuorvelCreateInstanceFunction>(lookUp(bundle_, factoryName_));
}
