// Test support: a property list read from bytes (XML or binary) and written back as XML text.
//
// Parse gives the list (the caller releases it) or null, with the reader's description in
// `*error` ("" when there is none). Serialise gives the XML text, or "<null>" when the writer
// refuses the list.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace zb::test {

inline CFPropertyListRef Parse(const std::string& bytes, std::string* error = nullptr) {
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    CFStringRef errorString = nullptr;
    CFPropertyListRef list =
        CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &errorString);
    if (error != nullptr) {
        const char* text = errorString == nullptr
                               ? nullptr
                               : CFStringGetCStringPtr(errorString, kCFStringEncodingUTF8);
        *error = text == nullptr ? "" : text;
    }
    if (errorString != nullptr)
        CFRelease(errorString);
    CFRelease(data);
    return list;
}

inline std::string Serialise(CFPropertyListRef list) {
    CFDataRef data = CFPropertyListCreateXMLData(nullptr, list);
    if (data == nullptr)
        return "<null>";
    std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return text;
}

} // namespace zb::test
