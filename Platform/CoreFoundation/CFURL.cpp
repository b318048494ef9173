#include "CoreFoundation/CFURL.h"

#include "CoreFoundation/CFRuntime.h"
#include "CoreFoundation/CFStringInternal.h"
#include "CoreFoundation/CFURLInternal.h"
#include "CoreServices/FSRef.h"

#include <cstring>
#include <string>
#include <string_view>

using zb::cf::CFObject;

struct __CFURL final : CFObject {
    __CFURL(std::string p, bool directory)
        : CFObject(zb::cf::kTypeIdURL), path(std::move(p)), isDirectory(directory) {}

    // Equality is textual, so "/a/./b" and "/a/b" differ, and so do a file and a folder URL with
    // the same path.
    bool EqualsSameType(const CFObject& object) const override {
        const auto& other = static_cast<const __CFURL&>(object);
        return path == other.path && isDirectory == other.isDirectory;
    }
    // Leaves out the folder flag: equal URLs still hash alike, and two that differ just in the
    // flag share a hash.
    CFHashCode Hash() const override { return std::hash<std::string>{}(path); }

    const std::string path;
    const bool isDirectory;
};

namespace {

const __CFURL* AsURL(CFURLRef url) {
    return zb::cf::CastTo<__CFURL>(url, zb::cf::kTypeIdURL);
}

CFURLRef CreateURL(std::string_view path, bool isDirectory) {
    if (path.empty())
        return nullptr;
    // Applies to file URLs as well. "/a//" becomes "/a", while "///" stops at "/" because the last
    // character is kept.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // The std::string argument is built before NewObject is entered, so its own handler cannot
    // catch a failure of that copy.
    try {
        return zb::cf::NewObject<__CFURL>(std::string(path), isDirectory);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace zb::cf {

std::string AppendPathComponent(std::string_view folder, std::string_view component) {
    std::string path;
    AppendPathComponent(folder, component, path);
    return path;
}

void AppendPathComponent(std::string_view folder, std::string_view component, std::string& path) {
    path.clear();
    if (folder.empty())
        return;
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    while (!component.empty() && component.front() == '/')
        component.remove_prefix(1);
    path.reserve(folder.size() + 1 + component.size());
    path.append(folder);
    if (path.back() != '/')
        path += '/';
    path.append(component);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

} // namespace zb::cf

extern "C" {

CFTypeID CFURLGetTypeID(void) {
    return zb::cf::kTypeIdURL;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory) {
    // A path holding U+0000 names no file: cut there, it would name another.
    const std::string_view text = zb::cf::TextOfString(filePath);
    if (zb::cf::HoldsNul(text) || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    return CreateURL(text, isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
    if (buffer == nullptr || bufLen <= 0)
        return nullptr;
    std::string_view path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
    // The length is an upper bound: the path ends at the first NUL if there is one, and a leading
    // NUL leaves it empty, which CreateURL refuses.
    path = path.substr(0, path.find('\0'));
    return CreateURL(path, isDirectory);
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef, const struct FSRef* fsRef) {
    if (fsRef == nullptr)
        return nullptr;
    // strnlen keeps the scan inside the field even when no terminator is present.
    return CreateURL(std::string_view(fsRef->path, strnlen(fsRef->path, sizeof fsRef->path)), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory) {
    const __CFURL* base = AsURL(url);
    const std::string_view component = zb::cf::TextOfString(pathComponent);
    if (base == nullptr || CFGetTypeID(pathComponent) != CFStringGetTypeID() ||
        zb::cf::HoldsNul(component))
        return nullptr;
    return CreateURL(zb::cf::AppendPathComponent(base->path, component), isDirectory);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    const __CFURL* u = AsURL(url);
    if (u == nullptr)
        return nullptr;
    // "/a/b" gives "/a", "/a" and "/" give "/", and a bare name such as "a" gives ".", the current
    // folder.
    const size_t slash = u->path.rfind('/');
    if (slash == std::string::npos)
        return CreateURL(".", true);
    return CreateURL(
        slash == 0 ? std::string_view("/") : std::string_view(u->path).substr(0, slash), true);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    const __CFURL* u = AsURL(url);
    if (u == nullptr || buffer == nullptr || maxBufLen <= 0 ||
        u->path.size() >= static_cast<size_t>(maxBufLen))
        return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
    const __CFURL* u = AsURL(url);
    if (u == nullptr || pathStyle != kCFURLPOSIXPathStyle)
        return nullptr;
    // Paths made from a raw buffer or an FSRef were not checked as UTF-8, so a valid URL can still
    // give null here.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(u->path.data()),
                                   static_cast<CFIndex>(u->path.size()), kCFStringEncodingUTF8,
                                   false);
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
    const __CFURL* u = AsURL(url);
    return u != nullptr && u->isDirectory;
}

} // extern "C"
