#include "CoreFoundation/BundleExecutable.h"

#include "Platform/Posix/RegularFile.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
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

} // namespace

InfoPlistExecutable ReadExecutableEntry(const std::string& bundlePath) {
    int error = 0;
    const std::optional<std::string> bytes = zb::posix::ReadRegularFile(
        WithoutTrailingSlashes(bundlePath) + "/Contents/Info.plist", kLongestInfoPlist, &error);
    if (!bytes)
        return {HasNoReadableInfoPlist(error) ? ExecutableEntry::NoInfoPlist
                                              : ExecutableEntry::Unreadable,
                {}};
    pugi::xml_document document;
    const pugi::xml_node dictionary = document.load_buffer(bytes->data(), bytes->size())
                                          ? document.child("plist").child("dict")
                                          : pugi::xml_node();
    if (!dictionary)
        return {ExecutableEntry::NotAPropertyList, {}};
    for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
        if (std::strcmp(key.text().get(), "CFBundleExecutable") != 0)
            continue;
        pugi::xml_node value = key.next_sibling();
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (!value || std::strcmp(value.name(), "string") != 0)
            return {ExecutableEntry::NotAString, {}};
        const std::string name = value.text().get();
        return {IsPlainFileName(name) ? ExecutableEntry::Named : ExecutableEntry::NotAPlainName,
                name};
    }
    return {ExecutableEntry::NoKey, {}};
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
