#include "AppKit/MainBundle.h"

#include "Platform/Posix/SystemCalls.h"

#include <climits>
#include <cstdlib>
#include <memory>

namespace zb::appkit {
namespace {

// A path without a slash has no parent and gives an empty view; the root keeps its slash, so "/x"
// gives "/".
std::string_view ParentOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view NameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// "/opt/X.app/Contents/MacOS/x" gives "/opt/X.app", while "/usr/bin/x" gives "/usr/bin".
std::string MainBundlePathForExecutable(std::string_view executablePath) {
    const std::string_view executableFolder = ParentOf(executablePath);
    const std::string_view contents = ParentOf(executableFolder);
    const std::string_view bundle = ParentOf(contents);
    const std::string_view bundleName = NameOf(bundle);
    // The size test rejects a folder named just ".app".
    if (NameOf(executableFolder) == "MacOS" && NameOf(contents) == "Contents" &&
        bundleName.size() > 4 && bundleName.ends_with(".app"))
        return std::string(bundle);
    return std::string(executableFolder);
}

CFURLRef CopyMainBundleURL() {
    std::unique_ptr<char, decltype(&free)> executable(zb::posix::Sys().realpath("/proc/self/exe"),
                                                      &free);
    if (executable == nullptr)
        return nullptr;
    const std::string bundle = MainBundlePathForExecutable(executable.get());
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                   reinterpret_cast<const UInt8*>(bundle.data()),
                                                   static_cast<CFIndex>(bundle.size()), true);
}

} // namespace zb::appkit
