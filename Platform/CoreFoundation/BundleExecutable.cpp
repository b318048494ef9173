#include "CoreFoundation/BundleExecutable.h"

#include <pugixml.hpp>

#include <cstring>

namespace zb::cf {
namespace {

enum class InfoEntry { Absent, Named, Unusable };

// The CFBundleExecutable entry of the top-level dictionary of an XML Info.plist.
InfoEntry ReadExecutableName(const std::string& infoPlistPath, std::string& name) {
    pugi::xml_document document;
    if (!document.load_file(infoPlistPath.c_str(), pugi::parse_default, pugi::encoding_utf8))
        return InfoEntry::Absent;
    const pugi::xml_node dictionary = document.child("plist").child("dict");
    for (pugi::xml_node key = dictionary.child("key"); key; key = key.next_sibling("key")) {
        if (std::strcmp(key.child_value(), "CFBundleExecutable") != 0)
            continue;
        const pugi::xml_node value = key.next_sibling();
        if (std::strcmp(value.name(), "string") != 0)
            return InfoEntry::Unusable;
        name = value.child_value();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return InfoEntry::Unusable;
        return InfoEntry::Named;
    }
    return InfoEntry::Absent;
}

} // namespace

std::string BundleExecutablePath(std::string_view bundlePath) {
    const std::string contents = std::string(bundlePath) + "/Contents/";
    std::string name;
    switch (ReadExecutableName(contents + "Info.plist", name)) {
    case InfoEntry::Named:
        return contents + "MacOS/" + name;
    case InfoEntry::Unusable:
        return {};
    case InfoEntry::Absent:
        break;
    }
    const size_t slash = bundlePath.rfind('/');
    std::string_view bundleName =
        slash == std::string_view::npos ? bundlePath : bundlePath.substr(slash + 1);
    const size_t dot = bundleName.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        bundleName = bundleName.substr(0, dot);
    if (bundleName.empty() || bundleName == "." || bundleName == "..")
        return {};
    return contents + "MacOS/" + std::string(bundleName);
}

} // namespace zb::cf
