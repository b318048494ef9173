// Uses Zb::Common the way another program of the maker would.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>

int main() {
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "consumer", kCFStringEncodingUTF8);
    const bool ok = text != nullptr && CFStringGetLength(text) == 8;
    CFRelease(text);
    if (!ok)
        return 1;
    std::puts("consumer ok");
    return 0;
}
