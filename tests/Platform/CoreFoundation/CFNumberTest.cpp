#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The number of a property list whose root is `<integer>text</integer>`.
CFNumberRef ParseInteger(const std::string& text) {
    const std::string xml = "<plist version=\"1.0\"><integer>" + text + "</integer></plist>";
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()),
                                  static_cast<CFIndex>(xml.size()));
    CFPropertyListRef list =
        CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    CFRelease(data);
    return static_cast<CFNumberRef>(list);
}

// An integer read as a double is exact only when the double converts back to the same integer,
// also at and beyond the edges of the signed and unsigned 64-bit ranges.
TEST(CFNumber, IntegersAsDoublesAreExactOnlyWhenTheyConvertBack) {
    const struct Case {
        const char* text;
        double value;
        bool exact;
    } cases[] = {
        {"-42", -42.0, true},
        {"9007199254740992", 9007199254740992.0, true},        // 2^53
        {"9007199254740993", 9007199254740992.0, false},       // 2^53 + 1 rounds
        {"9223372036854775807", 9223372036854775808.0, false}, // INT64_MAX rounds up to 2^63
        {"-9223372036854775808", -9223372036854775808.0, true},
        {"9223372036854777856", 9223372036854777856.0, true},    // 2^63 + 2048, unsigned
        {"18446744073709551615", 18446744073709551616.0, false}, // UINT64_MAX rounds to 2^64
    };
    for (const Case& c : cases) {
        CFNumberRef number = ParseInteger(c.text);
        ASSERT_NE(nullptr, number) << c.text;
        double value = 0;
        EXPECT_EQ(c.exact, CFNumberGetValue(number, kCFNumberFloat64Type, &value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
        CFRelease(number);
    }
}

TEST(CFNumber, EqualNumbersHashAlike) {
    const int64_t one = 1;
    const double oneAsDouble = 1.0;
    CFNumberRef integer = CFNumberCreate(nullptr, kCFNumberSInt64Type, &one);
    CFNumberRef real = CFNumberCreate(nullptr, kCFNumberFloat64Type, &oneAsDouble);
    ASSERT_TRUE(CFEqual(integer, real));
    EXPECT_EQ(CFHash(integer), CFHash(real));
    CFRelease(integer);
    CFRelease(real);
}

} // namespace
