#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct CreateCase {
    const char* name;
    std::string bytes;
    CFStringEncoding encoding;
    bool valid;
    CFIndex utf16Length;
};

class CFStringCreate : public testing::TestWithParam<CreateCase> {};

TEST_P(CFStringCreate, ValidatesTheEncodingAndCountsUtf16Units) {
    const CreateCase& c = GetParam();
    CFStringRef s =
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                static_cast<CFIndex>(c.bytes.size()), c.encoding, false);
    ASSERT_EQ(s != nullptr, c.valid);
    if (s == nullptr)
        return;
    EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(s));
    EXPECT_EQ(c.utf16Length, CFStringGetLength(s));
    CFRelease(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CFStringCreate,
    testing::Values(
        CreateCase{"Empty", "", kCFStringEncodingUTF8, true, 0},
        CreateCase{"Ascii", "abc", kCFStringEncodingASCII, true, 3},
        CreateCase{"AsciiRejectsHighBytes", "caf\xc3\xa9", kCFStringEncodingASCII, false, 0},
        CreateCase{"TwoByteSequence", "caf\xc3\xa9", kCFStringEncodingUTF8, true, 4},
        CreateCase{"ThreeByteSequence", "\xe2\x82\xac", kCFStringEncodingUTF8, true, 1},
        CreateCase{"AstralIsASurrogatePair", "\xf0\x9f\x98\x80", kCFStringEncodingUTF8, true, 2},
        CreateCase{"EmbeddedNul", std::string("a\0b", 3), kCFStringEncodingUTF8, true, 3},
        CreateCase{"Overlong", "\xc0\xaf", kCFStringEncodingUTF8, false, 0},
        CreateCase{"OverlongThreeByte", "\xe0\x80\xaf", kCFStringEncodingUTF8, false, 0},
        CreateCase{"Surrogate", "\xed\xa0\x80", kCFStringEncodingUTF8, false, 0},
        CreateCase{"AboveUnicode", "\xf4\x90\x80\x80", kCFStringEncodingUTF8, false, 0},
        CreateCase{"Truncated", "a\xe2\x82", kCFStringEncodingUTF8, false, 0},
        CreateCase{"StrayContinuation", "\x80", kCFStringEncodingUTF8, false, 0},
        CreateCase{"UnsupportedEncoding", "abc", kCFStringEncodingMacRoman, false, 0}),
    [](const testing::TestParamInfo<CreateCase>& row) { return std::string(row.param.name); });

TEST(CFString, GetCStringNeedsRoomForTheTerminatorAndARepresentableText) {
    CFStringRef s = CFStringCreateWithCString(nullptr, "caf\xc3\xa9", kCFStringEncodingUTF8);
    ASSERT_NE(nullptr, s);
    char buffer[16];
    EXPECT_FALSE(CFStringGetCString(s, buffer, 5, kCFStringEncodingUTF8)); // 5 bytes + NUL
    ASSERT_TRUE(CFStringGetCString(s, buffer, 6, kCFStringEncodingUTF8));
    EXPECT_STREQ("caf\xc3\xa9", buffer);
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(s, nullptr, 16, kCFStringEncodingUTF8));
    CFRelease(s);
}

TEST(CFString, MaximumSizeCoversEveryText) {
    EXPECT_EQ(12, CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingUTF8));
    EXPECT_EQ(4, CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingASCII));
    EXPECT_EQ(kCFNotFound, CFStringGetMaximumSizeForEncoding(-1, kCFStringEncodingUTF8));
    EXPECT_EQ(kCFNotFound, CFStringGetMaximumSizeForEncoding(4, kCFStringEncodingMacRoman));
}

TEST(CFString, EqualityIsByValueAndRetainCountsTheReferences) {
    CFStringRef a = CFStringCreateWithCString(nullptr, "same", kCFStringEncodingUTF8);
    CFStringRef b = CFStringCreateWithCString(nullptr, "same", kCFStringEncodingASCII);
    CFStringRef c = CFStringCreateWithCString(nullptr, "other", kCFStringEncodingUTF8);
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_FALSE(CFEqual(a, nullptr));
    EXPECT_EQ(1, CFGetRetainCount(a));
    EXPECT_EQ(a, CFRetain(a));
    EXPECT_EQ(2, CFGetRetainCount(a));
    CFRelease(a);
    CFRelease(a);
    CFRelease(b);
    CFRelease(c);
}

TEST(CFString, ConstantsAreInternedAndNullIsHarmless) {
    EXPECT_EQ(CFSTR("constant"), CFSTR("constant"));
    EXPECT_STREQ("constant", CFStringGetCStringPtr(CFSTR("constant"), kCFStringEncodingUTF8));
    EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8));
    EXPECT_EQ(0, CFStringGetLength(nullptr));
    EXPECT_EQ(0u, CFGetTypeID(nullptr));
    CFRelease(nullptr);
}

// A caller that releases a constant it never owned must not destroy it for everyone else.
TEST(CFString, ConstantsOutliveSurplusReleases) {
    const CFTypeRef constants[] = {CFSTR("outlives releases"), kCFBooleanTrue, kCFBooleanFalse};
    for (CFTypeRef constant : constants) {
        for (int i = 0; i < 5000; ++i)
            CFRelease(constant);
        EXPECT_EQ(constant, CFRetain(constant));
    }
    EXPECT_STREQ("outlives releases",
                 CFStringGetCStringPtr(CFSTR("outlives releases"), kCFStringEncodingUTF8));
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

} // namespace
