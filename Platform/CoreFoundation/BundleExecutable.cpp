#include "CoreFoundation/BundleExecutable.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::cf {
namespace {

// Larger Info.plist files are not read.
constexpr off_t kLongestInfoPlist = 1 << 20;

// The bytes of a regular file of reasonable size; nullopt for anything else. Opening without
// blocking keeps a FIFO at the path from hanging the caller.
std::optional<std::string> ReadRegularFile(const std::string& path) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= kLongestInfoPlist) {
        std::string content(static_cast<size_t>(info.st_size), '\0');
        size_t got = 0;
        while (got < content.size()) {
            const ssize_t n = ::read(descriptor, content.data() + got, content.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        content.resize(got);
        bytes = std::move(content);
    }
    ::close(descriptor);
    return bytes;
}

// The CFBundleExecutable value of the Info.plist: nullopt when there is no such key, an empty
// string when its value is not a string.
std::optional<std::string> ExecutableKey(const std::string& infoPlistPath) {
    const std::optional<std::string> bytes = ReadRegularFile(infoPlistPath);
    if (!bytes)
        return std::nullopt;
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
