// Preference files from outside: a planted key file (XML, binary or anything else) reads through
// RegistryHelper exactly as a direct parse of the file says (each string value as text, as wide
// text and as Base64-decoded bytes, every name, each subkey's values, or nothing for a file that
// is not a dictionary), and a change always succeeds and keeps every value it did not touch,
// writing XML unless the file held a text that XML cannot carry.
//
// The user domain's folder is a scratch folder (XDG_CONFIG_HOME), the local domain's another
// (XDG_CONFIG_DIRS); the key's name holds the process id, so no file in /tmp, which reads search
// first, can stand in the way.
#include "Base64Reference.h"
#include "FuzzCheck.h"
#include "WideText.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/RegistryHelper.h"

#include <CoreFoundation/CoreFoundation.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kNamesChecked = 8;
const char kAddedName[] = "zb-fuzz-added-name";
const char kAddedValue[] = "added value";

struct Places {
    std::string userFolder;
    std::string key;
    std::string keyFile;
};

const Places& ThePlaces() {
    static const Places places = [] {
        const std::filesystem::path& scratch = zb::fuzz::ScratchFolder("registry");
        std::filesystem::create_directories(scratch / "home");
        std::filesystem::create_directories(scratch / "user");
        std::filesystem::create_directories(scratch / "local");
        ::setenv("HOME", (scratch / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch / "user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (scratch / "local").c_str(), 1);
        // Wide texts are stored and read as UTF-8.
        ZB_FUZZ_CHECK(std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
        Places result;
        result.userFolder = (scratch / "user").string();
        result.key = "zb-fuzz-" + std::to_string(::getpid());
        result.keyFile = result.userFolder + "/" + ZB_VENDOR_ID + "." + result.key + ".plist";
        return result;
    }();
    return places;
}

std::string Text(const ZbString& string) {
    return std::string(string.ConstData(), string.Size());
}

// The UTF-8 text of a Core Foundation string up to its first NUL, as the registry hands it out.
std::string Utf8(CFStringRef string) {
    const CFIndex capacity =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    ZB_FUZZ_CHECK(CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8));
    return std::string(buffer.data());
}

// Whether the string holds a NUL character, after which the registry's names are cut.
bool HoldsNul(CFStringRef string) {
    const AutoRelease<CFStringRef> cut(
        CFStringCreateWithCString(nullptr, Utf8(string).c_str(), kCFStringEncodingUTF8));
    return cut.Get() == nullptr || CFStringGetLength(cut.Get()) != CFStringGetLength(string);
}

// What a direct parse of the file finds: the names of its root dictionary (as the registry
// hands them out: cut at a NUL, the empty name left out) and, for names the registry can ask
// for, the string values (empty for an entry of another kind) and the string values of each
// dictionary entry (a subkey). nullopt when the file is not a dictionary.
using Values = std::map<std::string, std::string>;
struct Contents {
    std::set<std::string> names;
    Values values;
    std::map<std::string, Values> subkeys;
    bool writable = true; // the list can be written as XML after the harness's change
};

// Each (key, value) of the dictionary whose key is a string.
template <class Visit>
void ForEachStringKey(CFDictionaryRef dictionary, const Visit& visit) {
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (size_t i = 0; i < keys.size(); ++i)
        if (CFGetTypeID(keys[i]) == CFStringGetTypeID())
            visit(static_cast<CFStringRef>(keys[i]), values[i]);
}

bool IsString(CFTypeRef value) {
    return CFGetTypeID(value) == CFStringGetTypeID();
}

// The subkey's values as the registry gives them: string values under names that are not
// empty; nullopt when a name holds a NUL (two names could then read as one).
std::optional<Values> SubkeyValues(CFDictionaryRef subkey) {
    Values values;
    bool askable = true;
    ForEachStringKey(subkey, [&](CFStringRef name, CFTypeRef value) {
        askable = askable && !HoldsNul(name);
        if (IsString(value) && !Utf8(name).empty())
            values[Utf8(name)] = Utf8(static_cast<CFStringRef>(value));
    });
    return askable ? std::optional<Values>(values) : std::nullopt;
}

std::optional<Contents> ParseDirectly(const std::string& bytes) {
    AutoRelease<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    AutoRelease<CFPropertyListRef> list(
        CFPropertyListCreateFromXMLData(nullptr, data.Get(), kCFPropertyListImmutable, nullptr));
    if (list.Get() == nullptr || CFGetTypeID(list.Get()) != CFDictionaryGetTypeID())
        return std::nullopt;
    Contents contents;
    {
        // Whether the file can be written again once the harness's change is made in it (the
        // change may replace the one entry that XML cannot carry).
        AutoRelease<CFMutableDictionaryRef> changed(
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(list.Get())));
        AutoRelease<CFStringRef> name(
            CFStringCreateWithCString(nullptr, kAddedName, kCFStringEncodingUTF8));
        AutoRelease<CFStringRef> value(
            CFStringCreateWithCString(nullptr, kAddedValue, kCFStringEncodingUTF8));
        ZB_FUZZ_CHECK(changed.Get() != nullptr && name.Get() != nullptr && value.Get() != nullptr);
        CFDictionarySetValue(changed.Get(), name.Get(), value.Get());
        AutoRelease<CFDataRef> written(CFPropertyListCreateXMLData(nullptr, changed.Get()));
        contents.writable = written.Get() != nullptr;
    }
    ForEachStringKey(static_cast<CFDictionaryRef>(list.Get()), [&](CFStringRef key,
                                                                   CFTypeRef value) {
        const std::string name = Utf8(key);
        // Enumeration leaves out the names that read as empty text.
        if (!name.empty())
            contents.names.insert(name);
        // A name with a NUL inside cannot be asked for: the registry's names end at a NUL.
        if (HoldsNul(key))
            return;
        contents.values[name] = IsString(value) ? Utf8(static_cast<CFStringRef>(value)) : "";
        if (CFGetTypeID(value) == CFDictionaryGetTypeID())
            if (std::optional<Values> subkey = SubkeyValues(static_cast<CFDictionaryRef>(value)))
                contents.subkeys[name] = std::move(*subkey);
    });
    return contents;
}

// The wide-text read of a value: the characters of its UTF-8 text.
void CheckWideRead(const Places& places, const std::string& name, const std::string& value) {
    ZbUnicodeString wideKey;
    wideKey.FromUTF8(places.key.c_str(), ZbUnicodeString::maxLen);
    ZbUnicodeString wideName;
    wideName.FromUTF8(name.c_str(), ZbUnicodeString::maxLen);
    const ZbUnicodeString read = RegistryHelper::GetRegistryKeyUnicode(wideKey, wideName);
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < read.Size(); ++i)
        characters.push_back(static_cast<uint32_t>(read[i]));
    ZB_FUZZ_CHECK(characters ==
                  zb::fuzz::DecodeLocaleUtf8(value).value_or(std::vector<uint32_t>()));
}

void CheckReads(const Places& places, const std::optional<Contents>& contents) {
    const ZbString key(places.key.c_str(), ZbString::maxLen);
    const ZbString folder(places.userFolder.c_str(), ZbString::maxLen);
    std::set<std::string> names;
    for (const ZbString& name : RegistryHelper::EnumRegistryKeysAtPath(key, folder))
        names.insert(Text(name));
    ZB_FUZZ_CHECK(names == (contents ? contents->names : std::set<std::string>()));
    if (!contents)
        return;
    size_t checked = 0;
    for (const auto& [name, value] : contents->values) {
        if (++checked > kNamesChecked)
            break;
        const ZbString valueName(name.data(), name.size());
        ZB_FUZZ_CHECK(Text(RegistryHelper::GetRegistryKeyAtPath(key, valueName, folder)) == value);
        ZB_FUZZ_CHECK(Text(RegistryHelper::GetRegistryKey(key, valueName)) == value);
        const ZbMemoryBuffer bytes =
            RegistryHelper::GetRegistryKeyBinaryAtPath(key, valueName, folder);
        const std::vector<unsigned char> decoded = zb::fuzz::ReferenceDecode(value);
        ZB_FUZZ_CHECK(std::vector<unsigned char>(bytes.Data(), bytes.Data() + bytes.Size()) ==
                      decoded);
        if (!name.empty())
            CheckWideRead(places, name, value);
    }
    checked = 0;
    for (const auto& [name, values] : contents->subkeys) {
        if (++checked > kNamesChecked)
            break;
        Values read;
        for (const auto& [valueName, value] :
             RegistryHelper::GetRegistrySubkeyValues(key, ZbString(name.data(), name.size())))
            read[Text(valueName)] = Text(value);
        ZB_FUZZ_CHECK(read == values);
    }
}

void CheckChange(const Places& places, const std::optional<Contents>& contents) {
    const ZbString key(places.key.c_str(), ZbString::maxLen);
    const ZbString folder(places.userFolder.c_str(), ZbString::maxLen);
    const ZbString addedName(kAddedName, ZbString::maxLen);
    const bool changed = RegistryHelper::SetRegistryKeyAtPath(
        key, addedName, ZbString(kAddedValue, ZbString::maxLen), folder);
    // A file that holds a text XML cannot carry is rewritten in the binary form, and only such
    // a file.
    ZB_FUZZ_CHECK(changed);
    {
        std::ifstream file(places.keyFile, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
        const bool xml = !contents || contents->writable;
        ZB_FUZZ_CHECK(now.rfind(xml ? "<?xml" : "bplist00", 0) == 0);
    }
    ZB_FUZZ_CHECK(Text(RegistryHelper::GetRegistryKeyAtPath(key, addedName, folder)) ==
                  kAddedValue);
    if (!contents)
        return;
    size_t checked = 0;
    for (const auto& [name, value] : contents->values) {
        if (name == kAddedName)
            continue;
        if (++checked > kNamesChecked)
            break;
        const ZbString valueName(name.data(), name.size());
        ZB_FUZZ_CHECK(Text(RegistryHelper::GetRegistryKeyAtPath(key, valueName, folder)) == value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Places& places = ThePlaces();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(places.keyFile, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ZB_FUZZ_CHECK(file.good());
    }
    const std::optional<Contents> contents = ParseDirectly(bytes);
    CheckReads(places, contents);
    CheckChange(places, contents);
    std::filesystem::remove(places.keyFile);
    return 0;
}
