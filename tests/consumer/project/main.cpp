// Uses Zb::Common the way another program of the maker would.
#include "Common/Base64.h"
#include "Common/ZbString.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstring>

// Built as C++23, the consumer must stay C++23: the library asks for C++20 at least and never
// forces its own level.
#ifdef ZB_CONSUMER_CXX23
static_assert(__cplusplus > 202002L, "the consumer's language level was overridden");
#endif

int main() {
    CFStringRef text =
        CFStringCreateWithCString(kCFAllocatorDefault, "consumer", kCFStringEncodingUTF8);
    const bool ok = text != nullptr && CFStringGetLength(text) == 8;
    CFRelease(text);
    if (!ok)
        return 1;

    const ZbString path("//usr//local/", ZbString::maxLen);
    const ZbString cleaned =
        path.Replace(ZbString("//", ZbString::maxLen), ZbString("/", ZbString::maxLen)).Trim();
    if (std::strcmp(cleaned.ConstData(), "/usr/local/") != 0 ||
        cleaned.IndexOfIgnoreCase(ZbString("LOCAL", ZbString::maxLen), 0) != 5)
        return 1;
    // The convenience forms and a constant string, which reach the library through its exports.
    const ZbString literal = "consumer";
    if (Base64EncodeToString(literal.ConstData()) != "Y29uc3VtZXI=\r\n" ||
        Base64DecodeToString("Y29uc3VtZXI=") != "consumer" ||
        CFStringGetLength(CFSTR("consumer")) != 8)
        return 1;
    // A property list, whose readers are what need the library's third-party libraries.
    static const char plist[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<plist version=\"1.0\"><dict><key>k</key><string>v</string>"
                                "</dict></plist>\n";
    CFDataRef data =
        CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(plist), sizeof plist - 1);
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data,
                                                             kCFPropertyListImmutable, nullptr);
    const bool parsed = list != nullptr && CFGetTypeID(list) == CFDictionaryGetTypeID() &&
                        CFDictionaryGetCount(static_cast<CFDictionaryRef>(list)) == 1;
    if (list != nullptr)
        CFRelease(list);
    CFRelease(data);
    if (!parsed)
        return 1;
    std::puts("consumer ok");
    return 0;
}
