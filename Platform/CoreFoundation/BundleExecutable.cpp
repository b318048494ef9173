#include "CoreFoundation/BundleExecutable.h"

#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFPropertyList.h"
#include "CoreFoundation/CFString.h"
#include "Platform/Posix/RegularFile.h"

#include <cerrno>
#include <memory>
#include <optional>

namespace zb::cf {
namespace {

// Larger Info.plist files are not read.
constexpr size_t kLongestInfoPlist = size_t(1) << 20;

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string WithoutTrailingSlashes(std::string bundle) {
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    return bundle;
}

// Whether a failed read of the Info.plist means the bundle has none to be read (missing, not a
// regular file, refused, too large), rather than a failure of the moment (out of descriptors
// or memory, an I/O error) after which the name that the folder gives could be the wrong one.
bool HasNoReadableInfoPlist(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EACCES:
    case EPERM:
    case EINVAL:
    case EFBIG:
        return true;
    default:
        return false;
    }
}

// Info.plist is read as every other property list is, so that the bundle agrees with any other
// reader of the file on its executable; null when the bytes are no property list.
using PropertyList = std::unique_ptr<const void, decltype(&CFRelease)>;
PropertyList ReadPropertyList(const std::string& bytes) {
    const PropertyList data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                         static_cast<CFIndex>(bytes.size())),
                            &CFRelease);
    if (!data)
        return PropertyList(nullptr, &CFRelease);
    return PropertyList(CFPropertyListCreateFromXMLData(nullptr, static_cast<CFDataRef>(data.get()),
                                                        kCFPropertyListImmutable, nullptr),
                        &CFRelease);
}

} // namespace

InfoPlistExecutable ReadExecutableEntry(const std::string& bundlePath) {
    int error = 0;
    const std::optional<std::string> bytes = zb::posix::ReadRegularFile(
        WithoutTrailingSlashes(bundlePath) + "/Contents/Info.plist", kLongestInfoPlist, &error);
    if (!bytes)
        return {HasNoReadableInfoPlist(error) ? ExecutableEntry::NoInfoPlist
                                              : ExecutableEntry::Unreadable,
                {}};
    const PropertyList list = ReadPropertyList(*bytes);
    if (!list || CFGetTypeID(list.get()) != CFDictionaryGetTypeID())
        return {ExecutableEntry::NotAPropertyList, {}};
    const CFTypeRef value =
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(list.get()), CFSTR("CFBundleExecutable"));
    if (value == nullptr)
        return {ExecutableEntry::NoKey, {}};
    if (CFGetTypeID(value) != CFStringGetTypeID())
        return {ExecutableEntry::NotAString, {}};
    const char* text =
        CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
    const std::string name = text != nullptr ? text : "";
    return {IsPlainFileName(name) ? ExecutableEntry::Named : ExecutableEntry::NotAPlainName, name};
}

std::string BundleExecutablePath(const std::string& bundlePath) {
    const std::string bundle = WithoutTrailingSlashes(bundlePath);
    if (bundle.empty())
        return std::string();

    const InfoPlistExecutable entry = ReadExecutableEntry(bundle);
    std::string name = entry.name;
    if (entry.entry == ExecutableEntry::NoInfoPlist ||
        entry.entry == ExecutableEntry::NotAPropertyList || entry.entry == ExecutableEntry::NoKey) {
        const size_t slash = bundle.rfind('/');
        name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    if (!IsPlainFileName(name))
        return std::string();
    return bundle + "/Contents/MacOS/" + name;
}

} // namespace zb::cf
