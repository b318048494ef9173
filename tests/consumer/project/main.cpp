// Uses Zb::Common the way another program of the maker would.
#include "Common/ZbString.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstring>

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
    std::puts("consumer ok");
    return 0;
}
