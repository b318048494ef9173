// A bundle's Info.plist from outside: the executable's path is always the bundle's
// Contents/MacOS/ and a plain file name, or nothing; and wherever the file reads as a property
// list, the name is the one its CFBundleExecutable string gives (the bundle's own name without
// its extension when there is no such key).
#include "FuzzCheck.h"

#include "Common/Mac/AutoRef.h"
#include "CoreFoundation/BundleExecutable.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char kBundleName[] = "Fuzzed";

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The executable name that the list's CFBundleExecutable entry gives: nullopt for a list that is
// not XML or not a dictionary, the bundle's name for a dictionary without the key, and empty for
// a value that is not a string.
std::optional<std::string> NameFromPropertyList(const std::string& bytes) {
    if (bytes.rfind("bplist", 0) == 0)
        return std::nullopt;
    AutoRelease<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    AutoRelease<CFPropertyListRef> list(
        CFPropertyListCreateFromXMLData(nullptr, data.Get(), kCFPropertyListImmutable, nullptr));
    if (list.Get() == nullptr || CFGetTypeID(list.Get()) != CFDictionaryGetTypeID())
        return std::nullopt;
    const void* value =
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(list.Get()), CFSTR("CFBundleExecutable"));
    if (value == nullptr)
        return std::string(kBundleName);
    if (CFGetTypeID(value) != CFStringGetTypeID())
        return std::string();
    const auto string = static_cast<CFStringRef>(value);
    const CFIndex capacity =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    ZB_FUZZ_CHECK(CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8));
    return std::string(buffer.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string bundle = [] {
        const std::filesystem::path path =
            zb::fuzz::ScratchFolder("bundle") / (std::string(kBundleName) + ".bundle");
        std::filesystem::create_directories(path / "Contents");
        return path.string();
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(bundle + "/Contents/Info.plist", std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ZB_FUZZ_CHECK(file.good());
    }

    const std::string executable = zb::cf::BundleExecutablePath(bundle);
    const std::string folder = bundle + "/Contents/MacOS/";
    if (!executable.empty()) {
        ZB_FUZZ_CHECK(executable.rfind(folder, 0) == 0);
        ZB_FUZZ_CHECK(IsPlainFileName(executable.substr(folder.size())));
    }
    if (const std::optional<std::string> name = NameFromPropertyList(bytes))
        ZB_FUZZ_CHECK(executable == (IsPlainFileName(*name) ? folder + *name : std::string()));
    // A trailing separator names the same bundle.
    ZB_FUZZ_CHECK(zb::cf::BundleExecutablePath(bundle + "//") == executable);
    return 0;
}
