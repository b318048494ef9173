#include "Common/Mac/RegistryValues.h"

#include <new>
#include <utility>

namespace RegistryValues {

ZbString TextOf(CFTypeRef string) {
    ZbString text;
    if (CFGetTypeID(string) != CFStringGetTypeID())
        return text;
    try {
        text.FromCFString(static_cast<CFStringRef>(string));
    } catch (const std::bad_alloc&) {
        text.Clear();
    }
    return text;
}

std::map<ZbString, ZbString> SubkeyValuesOf(CFDictionaryRef subkey) {
    std::map<ZbString, ZbString> values;
    if (subkey == nullptr)
        return values;
    CFDictionaryApplyFunction(
        subkey,
        [](const void* name, const void* value, void* context) {
            auto* map = static_cast<std::map<ZbString, ZbString>*>(context);
            ZbString valueName = TextOf(name);
            if (valueName.IsEmpty() || CFGetTypeID(value) != CFStringGetTypeID())
                return;
            try {
                (*map)[std::move(valueName)] = TextOf(value);
            } catch (const std::bad_alloc&) {
            }
        },
        &values);
    return values;
}

} // namespace RegistryValues
