/*
 * Checks the conversions between ZbString and numbers, GUID text, printf-style output, UTF-8 bytes
 * and Core Foundation strings. The filling methods replace the receiver's text, so many tests
 * start from a string that already holds some and would show any remainder. Tables of cases drive
 * the number and GUID parsers, while the other tests walk through one conversion and its edge
 * cases. Results are compared as std::string through Bytes, which keeps NULs and the exact length.
 */
#include "Common/ZbString.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Passing maxLen as the length makes the constructor measure the text up to its terminator.
ZbString Text(const char* text) {
    return ZbString(text, ZbString::maxLen);
}

// ConstData() can be read even for an empty string, where Data() is null, so no null check is
// needed here.
std::string Bytes(const ZbString& s) {
    return std::string(s.ConstData(), s.Size());
}

// A unique_ptr does not call its deleter for a null pointer. That matters because CFRelease must
// not be given null, and a failed creation leaves the holder null.
struct CFReleaser {
    void operator()(CFStringRef string) const { CFRelease(string); }
};
using CFStringHolder = std::unique_ptr<const __CFString, CFReleaser>;

// ---- Number parsers ---------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* text;
    int longValue;
    unsigned int unsignedValue;
};

// No row of the table expects -77 or 77 as a parsed number, so a returned default cannot be
// mistaken for one.
constexpr int kLongDefault = -77;
constexpr unsigned int kUnsignedDefault = 77;

class ZbStringParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ZbStringParse, GetLongAndGetULongFollowScanf) {
    const ParseCase& c = GetParam();
    const ZbString text = Text(c.text);
    EXPECT_EQ(c.longValue, text.GetLong(kLongDefault));
    EXPECT_EQ(c.unsignedValue, text.GetULong(kUnsignedDefault));
}

// Results keep the low 32 bits. 4294967297 is 2 to the 32 plus 1, so both parsers give 1, and -5
// read as unsigned is 4294967296 - 5 = 4294967291. Text without a digit gives the caller's
// default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringParse,
    testing::Values(ParseCase{"Plain", "42", 42, 42},
                    ParseCase{"LeadingWhiteSpaceAndTrailingLetters", " \t\n 42abc", 42, 42},
                    ParseCase{"LiteralDOfTheFormatIsNotNeeded", "15d", 15, 15},
                    ParseCase{"PlusSign", "+8", 8, 8},
                    ParseCase{"MinusSignNegatesModulo2To32", "-5", -5, 4294967291u},
                    ParseCase{"MinusOne", "-1", -1, 4294967295u},
                    ParseCase{"AboveInt32MaxWrapsToNegative", "2147483648", INT_MIN, 2147483648u},
                    ParseCase{"AboveUInt32KeepsTheLow32Bits", "4294967297", 1, 1},
                    ParseCase{"Int32Min", "-2147483648", INT_MIN, 2147483648u},
                    ParseCase{"LettersOnly", "abc", kLongDefault, kUnsignedDefault},
                    ParseCase{"SignOnly", "-", kLongDefault, kUnsignedDefault},
                    ParseCase{"Empty", "", kLongDefault, kUnsignedDefault},
                    ParseCase{"BlanksOnly", "   ", kLongDefault, kUnsignedDefault}),
    [](const testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

// The numbers used here are exact in binary, so plain equality is enough. Parsing stops at the
// first character that cannot continue the number, which is why 2.5xyz still counts as 2.5.
TEST(ZbStringConversions, GetDoubleReturnsTheDefaultWithoutANumber) {
    EXPECT_EQ(2.5, Text("  2.5xyz").GetDouble(-1.0));
    EXPECT_EQ(-1000.0, Text("-1e3").GetDouble(-1.0));
    EXPECT_EQ(-1.0, Text("abc").GetDouble(-1.0));
    EXPECT_EQ(7.25, ZbString().GetDouble(7.25));
}

// ---- Number text ------------------------------------------------------------------------------

TEST(ZbStringConversions, NumbersFormatInFullAndReplaceTheText) {
    // The same string receives each number in turn, so a method that appended instead of replacing
    // would fail at the first check.
    ZbString s = Text("previous text");
    EXPECT_EQ("-2147483648", Bytes(s.FromInt(INT_MIN)));
    EXPECT_EQ("4294967295", Bytes(s.FromDword(UINT_MAX)));
    EXPECT_EQ("0", Bytes(s.FromDword(0)));
    EXPECT_EQ("1.500000", Bytes(s.FromDouble(1.5)));
    // At six decimals -1e-9 rounds to zero, but %f keeps the sign of the value.
    EXPECT_EQ("-0.000000", Bytes(s.FromDouble(-1e-9)));
    EXPECT_EQ(&s, &s.FromInt(1));
}

// Fixed notation of large magnitudes does not fit the 30-character number buffer; the whole
// number must come out all the same.
TEST(ZbStringConversions, FromDoubleGivesTheWholeTextOfLargeMagnitudes) {
    // The first values straddle the buffer's size: 1e20 prints as 21 digits, a point and six
    // decimals, 28 characters in all, and 1e21 as 29. -1e21 and 1e22 need 30, which leaves no
    // place for a terminator.
    for (double value : {1e20, 1e21, -1e21, 1e22, 1e300, -1e300, 1.7976931348623157e308}) {
        // The largest double has 309 digits before the point. With a sign, the point, six decimals
        // and the terminator it needs 318 bytes, so snprintf does not cut the expected text.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", value);
        ZbString s;
        EXPECT_EQ(expected, Bytes(s.FromDouble(value))) << value;
    }
    ZbString s;
    // 1e21 is held exactly by a double, so the digits after the leading one are all zero.
    EXPECT_EQ("1000000000000000000000.000000", Bytes(s.FromDouble(1e21)));
}

// ---- GUID text --------------------------------------------------------------------------------

GUID MakeGuid(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t (&data4)[8]) {
    GUID guid = {};
    guid.Data1 = data1;
    guid.Data2 = data2;
    guid.Data3 = data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = data4[i];
    return guid;
}

// Comparing field by field leaves out any padding bytes in the structure, which memcmp would read
// as well.
bool SameFields(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}

// Data1, Data3 and the first bytes of Data4 have their top bit set, so a sign extension on the way
// would show. The fields 0x0123 and 0x01 need their leading zeros in the text.
const GUID kTopBitGuid =
    MakeGuid(0x89ABCDEF, 0x0123, 0xFEDC, {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67});

TEST(ZbStringConversions, GuidTextRoundTrips) {
    ZbString s;
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", Bytes(s.FromGUID(GetNullGuid())));
    // Starts as false, so the true expected below has to come from GetGUID.
    bool ok = false;
    EXPECT_TRUE(SameFields(GetNullGuid(), s.GetGUID(&ok)));
    EXPECT_TRUE(ok);

    EXPECT_EQ("89abcdef-0123-fedc-89ab-cdef01234567", Bytes(s.FromGUID(kTopBitGuid)));
    const GUID back = s.GetGUID(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(SameFields(kTopBitGuid, back));
    EXPECT_EQ(0x89ABCDEFu, back.Data1); // the upper half of Data1 stays zero

    // Only the low 32 bits of Data1 are written.
    GUID wide = kTopBitGuid;
    wide.Data1 |= 0xFFFF000000000000ull;
    EXPECT_EQ("89abcdef-0123-fedc-89ab-cdef01234567", Bytes(s.FromGUID(wide)));
}

struct GuidParseCase {
    const char* name;
    const char* text;
    bool parsed;
};

class ZbStringGuidParse : public testing::TestWithParam<GuidParseCase> {};

// The eleven groups are Data1, Data2, Data3 and the eight bytes of Data4. The row that ends in
// cdef012345 has only seven of those bytes, ten groups in all, and so gives the null GUID rather
// than a partly filled one.
TEST_P(ZbStringGuidParse, ParsesAllElevenGroupsOrGivesTheNullGuid) {
    const GuidParseCase& c = GetParam();
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails.
    bool ok = !c.parsed;
    const GUID guid = Text(c.text).GetGUID(&ok);
    EXPECT_EQ(c.parsed, ok);
    EXPECT_TRUE(SameFields(c.parsed ? kTopBitGuid : GetNullGuid(), guid));
    EXPECT_TRUE(SameFields(guid, Text(c.text).GetGUID(nullptr))); // a null flag is allowed
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringGuidParse,
    testing::Values(
        GuidParseCase{"LowerCase", "89abcdef-0123-fedc-89ab-cdef01234567", true},
        GuidParseCase{"UpperCase", "89ABCDEF-0123-FEDC-89AB-CDEF01234567", true},
        GuidParseCase{"TextAfterTheLastGroupIgnored", "89abcdef-0123-fedc-89ab-cdef01234567}x",
                      true},
        GuidParseCase{"LeadingWhiteSpace", "  89abcdef-0123-fedc-89ab-cdef01234567", true},
        // Each group is read as sscanf reads it: blanks skipped, a sign taken and counted in the
        // width ("-124" is 0xfedc in 16 bits), fewer digits than the width accepted.
        GuidParseCase{"GroupsAsScanfReadsThem", "89abcdef-+123- -124-89 ab-cdef01234567", true},
        GuidParseCase{"LeadingBrace", "{89abcdef-0123-fedc-89ab-cdef01234567}", false},
        GuidParseCase{"MissingHyphen", "89abcdef-0123fedc-89ab-cdef01234567", false},
        GuidParseCase{"FewerThanElevenGroups", "89abcdef-0123-fedc-89ab-cdef012345", false},
        GuidParseCase{"NotHex", "89abcdeg-0123-fedc-89ab-cdef01234567", false},
        GuidParseCase{"Empty", "", false}),
    [](const testing::TestParamInfo<GuidParseCase>& row) { return std::string(row.param.name); });

// ---- Formatted text and UTF-8 -----------------------------------------------------------------

TEST(ZbStringConversions, FromFormatFormatsAtMost510Characters) {
    ZbString s = Text("previous");
    EXPECT_EQ("7-x-2.50", Bytes(s.FromFormat(Text("%d-%s-%.2f"), 7, "x", 2.5)));
    EXPECT_TRUE(s.FromFormat(ZbString()).IsEmpty());

    const std::string long600(600, 'a');
    // Of the 600 characters the first 510 are kept and the other 90 dropped; the result is cut,
    // not refused.
    s.FromFormat(Text("%s"), long600.c_str());
    EXPECT_EQ(long600.substr(0, 510), Bytes(s));
    s.FromFormat(Text("ab%cde"), 0); // a NUL produced by the format ends the text
    EXPECT_EQ("ab", Bytes(s));
}

TEST(ZbStringConversions, Utf8ConversionsAreCopies) {
    ZbString s = Text("previous");
    s.FromUTF8("caf\xc3\xa9", ZbString::maxLen);
    EXPECT_EQ("caf\xc3\xa9", Bytes(s));
    s.FromUTF8("a\0b\xff", 4); // exactly that many bytes, unchecked
    EXPECT_EQ(std::string("a\0b\xff", 4), Bytes(s));
    EXPECT_EQ(Bytes(s), Bytes(s.ToUTF8()));
    // A null pointer empties the string whatever the length says.
    s.FromUTF8(nullptr, 3);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(ZbString().ToUTF8().IsEmpty());
}

// The receiver's old text is released only after the new one is made from it.
TEST(ZbStringConversions, FillingFromTheReceiversOwnTextReadsItIntact) {
    ZbString s = Text("abc");
    EXPECT_EQ("abc/x", Bytes(s.FromFormat(Text("%s/%s"), s.ConstData(), "x")));
    // The string now holds abc/x, so three bytes from index 1 are bc/.
    s.FromUTF8(s.Data() + 1, 3);
    EXPECT_EQ("bc/", Bytes(s));
    s.FromUTF8(s.ConstData(), ZbString::maxLen);
    EXPECT_EQ("bc/", Bytes(s));
}

// ---- Core Foundation strings ------------------------------------------------------------------

TEST(ZbStringConversions, CoreFoundationStringsRoundTripInUtf8) {
    // The accented letter takes two bytes and one UTF-16 unit, the emoji four bytes and a
    // surrogate pair. That makes 3 + 2 + 1 + 4 = 10 bytes and 3 + 1 + 1 + 2 = 7 units.
    const char* utf8 = "caf\xc3\xa9 \xf0\x9f\x98\x80";
    CFStringHolder original(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
    ASSERT_NE(nullptr, original);
    ASSERT_EQ(7, CFStringGetLength(original.get())); // UTF-16 units

    ZbString s = Text("previous");
    s.FromCFString(original.get());
    EXPECT_EQ(utf8, Bytes(s));
    EXPECT_EQ(10u, s.Size()); // bytes, not UTF-16 units

    // The caller owns the created string and has to release it, which the holder does.
    CFStringHolder back(s.CreateCFString());
    ASSERT_NE(nullptr, back);
    EXPECT_TRUE(CFEqual(original.get(), back.get()));
    EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(back.get()));
}

TEST(ZbStringConversions, CoreFoundationEdges) {
    ZbString s = Text("previous");
    EXPECT_TRUE(s.FromCFString(nullptr).IsEmpty());
    s = Text("previous");
    // CFSTR gives a constant that the test does not own, so it gets no holder.
    EXPECT_TRUE(s.FromCFString(CFSTR("")).IsEmpty());

    CFStringHolder empty(ZbString().CreateCFString());
    ASSERT_NE(nullptr, empty); // an empty string, not null
    EXPECT_EQ(0, CFStringGetLength(empty.get()));

    // The byte 0xFF cannot occur in valid UTF-8, so no string is made and there is nothing to
    // release.
    EXPECT_EQ(nullptr, Text("bad \xff byte").CreateCFString());
    CFStringHolder cut(ZbString("ab\0cd", 5).CreateCFString()); // read up to the first NUL
    ASSERT_NE(nullptr, cut);
    EXPECT_TRUE(CFEqual(CFSTR("ab"), cut.get()));
}

} // namespace
