// RegistryHelper: reading values, subkeys and the names of a key.
#include "Common/Mac/RegistryHelper.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferencesCache.h"
#include "Common/Mac/RegistryTexts.h"
#include "Common/Mac/RegistryValues.h"

#include <cstring>
#include <new>

namespace {

using PreferenceNames::KeyFile;
using RegistryTexts::AnyHoldsNul;

// The caller owns the result and must release it. Null stands for bytes that are not valid UTF-8
// or for a failed allocation.
CFStringRef CreateUTF8String(const char* text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// The enumerations' callback: adds an entry's name (not yet present, not empty) to the set.
void AppendKeyName(const void* name, const void* /*value*/, void* context) {
    auto* names = static_cast<std::set<ZbString>*>(context);
    ZbString text = RegistryValues::TextOf(name);
    if (text.IsEmpty())
        return;
    try {
        names->insert(std::move(text));
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

void RegistryHelper::Normalize(char* output, const char* key) {
    PreferenceNames::Normalize(output, key);
}

void RegistryHelper::SetReadCacheLimit(size_t bytes) {
    PreferencesCache::SetLimit(bytes);
}

ZbString RegistryHelper::GetRegistryKey(const ZbString& key, const ZbString& name) {
    if (AnyHoldsNul(key, name))
        return ZbString();
    const KeyFile file(key.ConstData());
    AutoRelease<CFStringRef> valueName(name.CreateCFString());
    if (!valueName)
        return ZbString();
    AutoRelease<CFStringRef> text(PreferenceFiles::FindRegistryKey(file.fileName, valueName.Get()));
    return RegistryValues::TextOf(text.Get());
}

bool RegistryHelper::GetRegistryKey(const char* key, const char* name, char* output,
                                    int32_t length) {
    if (output == nullptr || length < 0)
        return false;
    // Goes through the ZbString form, so both forms search the same places and agree on the value.
    const ZbString text =
        GetRegistryKey(ZbString(key, ZbString::maxLen), ZbString(name, ZbString::maxLen));
    // Both tests come before the first write, which is what keeps `output` untouched on failure. A
    // length of 0 always fails, since a text that is not empty cannot fit in it.
    if (text.IsEmpty() || text.Size() > static_cast<size_t>(length))
        return false;
    std::memcpy(output, text.ConstData(), text.Size());
    // Fills the rest with NULs: "abc" with a length of 5 gives three letters and two NULs, while a
    // length of 3 leaves nothing to fill and no terminator.
    std::memset(output + text.Size(), 0, static_cast<size_t>(length) - text.Size());
    return true;
}

ZbString RegistryHelper::GetRegistryKeyAtPath(const ZbString& key, const ZbString& name,
                                              const ZbString& folder) {
    if (AnyHoldsNul(key, name, folder))
        return ZbString();
    KeyFile file(key.ConstData());
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> valueName(name.CreateCFString());
    AutoRelease<CFStringRef> folderPath(folder.CreateCFString());
    if (!fileName || !valueName || !folderPath)
        return ZbString();
    AutoRelease<CFStringRef> text(
        PreferenceFiles::GetRegistryKeyAtPath(folderPath.Get(), fileName.Get(), valueName.Get()));
    return RegistryValues::TextOf(text.Get());
}

std::map<ZbString, ZbString> RegistryHelper::GetRegistrySubkeyValues(const ZbString& key,
                                                                     const ZbString& subkey) {
    std::map<ZbString, ZbString> values;
    if (AnyHoldsNul(key, subkey))
        return values;
    const KeyFile file(key.ConstData());
    AutoRelease<CFStringRef> subkeyName(subkey.CreateCFString());
    if (!subkeyName)
        return values;
    AutoRelease<CFDictionaryRef> found(
        PreferenceFiles::FindRegistrySubkey(file.fileName, subkeyName.Get()));
    return RegistryValues::SubkeyValuesOf(found.Get());
}

std::set<ZbString> RegistryHelper::EnumRegistryKeys(const ZbString& key) {
    std::set<ZbString> names;
    if (AnyHoldsNul(key))
        return names;
    const KeyFile file(key.ConstData());
    PreferenceFiles::ForEachEnumeratedRoot(file.fileName, [&names](CFDictionaryRef root) {
        CFDictionaryApplyFunction(root, AppendKeyName, &names);
    });
    return names;
}

std::set<ZbString> RegistryHelper::EnumRegistryKeysAtPath(const ZbString& key,
                                                          const ZbString& folder) {
    std::set<ZbString> names;
    if (AnyHoldsNul(key, folder))
        return names;
    KeyFile file(key.ConstData());
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> folderPath(folder.CreateCFString());
    if (!fileName || !folderPath)
        return names;
    AutoRelease<CFDictionaryRef> root(
        PreferenceFiles::GetDictionaryAtPath(folderPath.Get(), fileName.Get()));
    if (root)
        CFDictionaryApplyFunction(root.Get(), AppendKeyName, &names);
    return names;
}
