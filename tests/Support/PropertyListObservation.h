// Test support: what a caller can observe of a property list, as text, so that the lists of two
// readers compare as strings and a difference shows where it is (the plain reader's tests and
// its fuzz harness).
//
// Observe describes a value: a dictionary by its count and its entries in the order that
// CFDictionaryApplyFunction gives them, with a mark where CFDictionaryGetValue does not give the
// enumerated object, or gives another one the second time (values are built once and kept); a
// string by its bytes; anything else by its type id.
//
// Differences gives "" when two lists read alike through every call the library makes on them:
// lookups of the other's names made before any enumeration, Observe, the XML rewrite byte for
// byte, CFEqual both ways and CFHash, the mutable containers copy and CFDictionaryCreateMutableCopy
// (each observed and rewritten). Otherwise it says what differs. Pass lists just read: the
// lookups come first on `second`, the enumeration first on `first`.
#pragma once

#include "Support/PropertyListText.h"

#include "CoreFoundation/CFPropertyListInternal.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>
#include <vector>

namespace zb::test {

inline std::string Observe(CFTypeRef value) {
    if (value == nullptr)
        return "<null>";
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        const char* text =
            CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
        return text == nullptr ? "<no UTF-8>" : '"' + std::string(text) + '"';
    }
    if (type != CFDictionaryGetTypeID())
        return "<type " + std::to_string(type) + ">";
    const auto dictionary = static_cast<CFDictionaryRef>(value);
    std::vector<std::pair<const void*, const void*>> entries;
    CFDictionaryApplyFunction(
        dictionary,
        [](const void* key, const void* entryValue, void* context) {
            static_cast<std::vector<std::pair<const void*, const void*>>*>(context)->emplace_back(
                key, entryValue);
        },
        &entries);
    std::string out = "{" + std::to_string(CFDictionaryGetCount(dictionary));
    for (const auto& [key, entryValue] : entries) {
        out += " " + Observe(key) + "=" + Observe(entryValue);
        if (CFDictionaryGetValue(dictionary, key) != entryValue ||
            CFDictionaryGetValue(dictionary, key) != entryValue)
            out += "<lookup gives another object>";
    }
    return out + "}";
}

// The names that an enumeration of `list` gives (nothing for a list that is no dictionary).
inline std::vector<CFTypeRef> NamesOf(CFPropertyListRef list) {
    std::vector<CFTypeRef> names;
    if (list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID())
        CFDictionaryApplyFunction(
            static_cast<CFDictionaryRef>(list),
            [](const void* key, const void*, void* context) {
                static_cast<std::vector<CFTypeRef>*>(context)->push_back(key);
            },
            &names);
    return names;
}

inline std::string Differences(CFPropertyListRef first, CFPropertyListRef second) {
    std::string out;
    auto compare = [&out](const char* what, const std::string& a, const std::string& b) {
        if (a != b)
            out += std::string(what) + " differ:\n  " + a + "\n  " + b + "\n";
    };
    if (first == nullptr || second == nullptr)
        return first == second ? "" : "one list is null\n";
    const bool dictionaries = CFGetTypeID(first) == CFDictionaryGetTypeID() &&
                              CFGetTypeID(second) == CFDictionaryGetTypeID();
    if (dictionaries)
        for (CFTypeRef name : NamesOf(first))
            compare("lookups",
                    Observe(CFDictionaryGetValue(static_cast<CFDictionaryRef>(first), name)),
                    Observe(CFDictionaryGetValue(static_cast<CFDictionaryRef>(second), name)));
    compare("enumerations", Observe(first), Observe(second));
    compare("XML rewrites", Serialise(first), Serialise(second));
    if (!CFEqual(first, second) || !CFEqual(second, first))
        out += "not CFEqual\n";
    if (CFHash(first) != CFHash(second))
        out += "CFHash differs\n";
    auto compareCopies = [&](const char* what, CFTypeRef a, CFTypeRef b) {
        compare(what, Observe(a), Observe(b));
        compare(what, Serialise(a), Serialise(b));
        if (a != nullptr)
            CFRelease(a);
        if (b != nullptr)
            CFRelease(b);
    };
    compareCopies("mutable containers copies", zb::cf::CreateMutableContainersCopy(first),
                  zb::cf::CreateMutableContainersCopy(second));
    if (dictionaries)
        compareCopies(
            "mutable copies",
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(first)),
            CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(second)));
    return out;
}

} // namespace zb::test
