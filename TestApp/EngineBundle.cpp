/*
 * Finds and opens the engine bundle and looks up its factory. LocateEngineBundle tries the place
 * beside the launcher and then the machine-wide one, while OpenEngineBundleAt tries the given path
 * alone; the outcome of each CFBundleCreate goes to DiagnoseBundlePlace. The caller owns the
 * reference returned, and an EngineBundle built from it releases that reference in its destructor.
 */
#include "TestApp/EngineBundle.h"

#include "Common/InstallPaths.h"
#include "TestApp/Diagnostics.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

namespace {

// The leading ".." steps out of the launcher's own bundle: from /A/L.app it leads to
// /A/Quorvel.bundle/Contents/MacOS/Host.bundle.
constexpr char kEngineBundleBesideLauncher[] = "../Quorvel.bundle/Contents/MacOS/Host.bundle";

// CFRelease does not accept null; unique_ptr calls its deleter only for a pointer that is not
// null.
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
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.get());
    zb::launcher::DiagnoseBundlePlace("engine bundle beside the launcher", location.get(), bundle);
    return bundle;
}

CFBundleRef MachineWideBundle(std::string_view machineRoot) {
    // No separator is added between the two parts, so an empty root leaves kEngineBundlePath as it
    // is.
    const std::string path = std::string(machineRoot) + zb::install::kEngineBundlePath;
    CFHolder<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
        static_cast<CFIndex>(path.size()), true));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.get());
    zb::launcher::DiagnoseBundlePlace("machine-wide engine bundle", location.get(), bundle);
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
    // With the error_code argument, a failure such as an unreadable current folder gives null here
    // instead of an exception.
    const std::string absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error || absolute.empty())
        return nullptr;
    CFHolder<CFURLRef> location(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(absolute.data()),
        static_cast<CFIndex>(absolute.size()), true));
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, location.get());
    zb::launcher::DiagnoseBundlePlace("engine bundle from QUORVEL_ENGINE_BUNDLE", location.get(),
                                      bundle);
    return bundle;
}

// Either pointer may be null: bundle_ when no bundle was found, factoryName_ when no lookup was
// made.
EngineBundle::~EngineBundle() {
    if (bundle_ != nullptr)
        CFRelease(bundle_);
    if (factoryName_ != nullptr)
        CFRelease(factoryName_);
}

// bundle_ is passed on without a null check, so IsFound() must hold before this is called.
QuorvelCreateInstanceFunction EngineBundle::LookUpFactory(FactoryLookup lookUp) {
    factoryName_ = CFStringCreateWithCString(kCFAllocatorDefault, "QuorvelCreateInstance",
                                             kCFStringEncodingUTF8);
    void* factory = lookUp(bundle_, factoryName_);
    if (factory == nullptr)
        zb::launcher::DiagnoseMissingFactory(bundle_);
    // The cast cannot check the signature; whatever `lookUp` returns must really be a function of
    // this type.
    return reinterpret_cast<QuorvelCreateInstanceFunction>(factory);
}
