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

// The CFBundleExecutable value of the Info.plist: nullopt when there is no such key, an empty
// string when its value is not a string or the Info.plist cannot be read at the moment.
std::optional<std::string> ExecutableKey(const std::string& infoPlistPath) {
    int error = 0;
    const std::optional<std::string> bytes =
        zb::posix::ReadRegularFile(infoPlistPath, kLongestInfoPlist, &error);
    if (!bytes)
        return HasNoReadableInfoPlist(error) ? std::nullopt : std::optional<std::string>("");
    pugi::xml_document document;
    if (!document.load_buffer(bytes->data(), bytes->size()))
        return std::nullopt;
    const pugi::xml_node dictionary = document.child("plist").child("dict");
    for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
        if (std::strcmp(key.text().get(), "CFBundleExecutable") != 0)
            continue;
        pugi::xml_node value = key.next_sibling();
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (!value || std::strcmp(value.name(), "string") != 0)
            return std::string();
        return std::string(value.text().get());
    }
    return std::nullopt;
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::string BundleExecutablePath(const std::string& bundlePath) {
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    if (bundle.empty())
        return std::string();

    std::optional<std::string> name = ExecutableKey(bundle + "/Contents/Info.plist");
    if (!name) {
        const size_t slash = bundle.rfind('/');
        name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
        const size_t dot = name->rfind('.');
        if (dot != std::string::npos)
            name->erase(dot);
    }
    if (!IsPlainFileName(*name))
        return std::string();
    return bundle + "/Contents/MacOS/" + *name;
}

} // namespace zb::cf
