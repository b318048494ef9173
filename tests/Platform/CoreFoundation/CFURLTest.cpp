#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string PathOf(CFURLRef url) {
    UInt8 buffer[4096];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer))
        return "<none>";
    return reinterpret_cast<const char*>(buffer);
}

TEST(CFURL, AppendingAndDeletingComponentsKeepOneSeparator) {
    struct Case {
        const char* base;
        const char* component;
        const char* appended;
        const char* parentOfAppended;
    } cases[] = {
        {"/a/b", "c", "/a/b/c", "/a/b"},
        {"/a/b/", "c", "/a/b/c", "/a/b"},
        {"/", "c", "/c", "/"},
        {"/a", "/c", "/a/c", "/a"},
        {"rel", "Host.bundle", "rel/Host.bundle", "rel"},
    };
    for (const Case& c : cases) {
        CFStringRef base = CFStringCreateWithCString(nullptr, c.base, kCFStringEncodingUTF8);
        CFStringRef component =
            CFStringCreateWithCString(nullptr, c.component, kCFStringEncodingUTF8);
        CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, base, kCFURLPOSIXPathStyle, true);
        CFURLRef appended = CFURLCreateCopyAppendingPathComponent(nullptr, url, component, false);
        CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, appended);
        EXPECT_EQ(c.appended, PathOf(appended)) << c.base << " + " << c.component;
        EXPECT_EQ(c.parentOfAppended, PathOf(parent)) << c.base << " + " << c.component;
        EXPECT_FALSE(CFURLHasDirectoryPath(appended));
        EXPECT_TRUE(CFURLHasDirectoryPath(parent));
        for (CFTypeRef object : {CFTypeRef(base), CFTypeRef(component), CFTypeRef(url),
                                 CFTypeRef(appended), CFTypeRef(parent)})
            CFRelease(object);
    }
}

TEST(CFURL, BadArgumentsGiveNullOrFalse) {
    EXPECT_EQ(nullptr,
              CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, true));
    EXPECT_EQ(nullptr, CFURLCreateWithFileSystemPath(nullptr, nullptr, kCFURLPOSIXPathStyle, true));
    EXPECT_EQ(nullptr, CFURLCreateFromFSRef(nullptr, nullptr));
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>("/tmp/x"), 6, false);
    UInt8 small[6];
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, small, sizeof small));
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    EXPECT_STREQ("/tmp/x", CFStringGetCStringPtr(path, kCFStringEncodingUTF8));
    CFRelease(path);
    CFRelease(url);
}

} // namespace
