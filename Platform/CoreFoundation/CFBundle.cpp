/*
 * Ties a folder path to a shared object that is loaded late. CFBundleCreate only checks that the
 * folder exists and stores its path. The first name lookup runs Executable, which loads the code
 * once and keeps the handle that later dlsym calls use.
 */
#include "CoreFoundation/CFBundle.h"

#include "CoreFoundation/BundleExecutable.h"
#include "CoreFoundation/CFRuntime.h"
#include "Platform/Posix/SystemCalls.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>

using zb::cf::CFObject;

struct __CFBundle final : CFObject {
    explicit __CFBundle(std::string p) : CFObject(zb::cf::kTypeIdBundle), path(std::move(p)) {}

    // The loaded executable, or null when it cannot be loaded. The handle is never closed.
    void* Executable() {
        // Threads that look up names at once wait here for a single load. A failed dlopen counts
        // as done too: the handle stays null and is not tried again.
        std::call_once(loadOnce, [this] {
            const std::string executable = zb::cf::BundleExecutablePath(path);
            if (!executable.empty())
                handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        });
        return handle;
    }

    const std::string path;
    std::once_flag loadOnce;
    void* handle = nullptr;
};

namespace {

// Drops the const of the cast's result because a lookup may still have to set the handle.
__CFBundle* AsBundle(CFBundleRef bundle) {
    return const_cast<__CFBundle*>(zb::cf::CastTo<__CFBundle>(bundle, zb::cf::kTypeIdBundle));
}

} // namespace

extern "C" {

CFTypeID CFBundleGetTypeID(void) {
    return zb::cf::kTypeIdBundle;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    UInt8 path[4096];
    if (!CFURLGetFileSystemRepresentation(bundleURL, true, path, sizeof path))
        return nullptr;
    struct stat status;
    if (zb::posix::Sys().stat(reinterpret_cast<const char*>(path), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return nullptr;
    // Building the path string can run out of memory before NewObject is entered, and the
    // exception must not leave a C function.
    try {
        return zb::cf::NewObject<__CFBundle>(std::string(reinterpret_cast<const char*>(path)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const __CFBundle* b = AsBundle(bundle);
    if (b == nullptr)
        return nullptr;
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*>(b->path.data()),
                                                   static_cast<CFIndex>(b->path.size()), true);
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
    __CFBundle* b = AsBundle(bundle);
    const char* name = CFStringGetCStringPtr(functionName, kCFStringEncodingUTF8);
    if (b == nullptr || name == nullptr)
        return nullptr;
    void* executable = b->Executable();
    return executable == nullptr ? nullptr : dlsym(executable, name);
}

} // extern "C"
