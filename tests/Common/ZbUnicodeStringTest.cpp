/*
 * Exercises ZbUnicodeString in three ways: against ZbString given the same text, against a
 * deliberately simple reference for replacement, and against literal expected values. The small
 * helpers move text between the standard strings and the two classes by pointer and size, so
 * embedded NULs survive the trip. Tables of cases feed the parity, conversion and UTF-16 tests,
 * while the replacement tests are repeated for each string kernel. Two pieces of process-wide
 * state are changed, the allocation threshold read by operator new[] and the C locale, and a scope
 * guard or fixture puts each back so that later tests start from the normal state.
 */
#include "Common/ZbUnicodeString.h"

#include "Common/ZbString.h"

#include "Common/StringKernelParams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <malloc.h>
#include <new>
#include <random>
#include <string>

// Non-throwing array allocations of at least this many bytes fail: lets a test see what the
// strings do when memory runs out for one particular buffer.
static std::atomic<size_t> gFailAllocationsFrom{SIZE_MAX};

// Replaces the global non-throwing array form for the whole test program. Only this form looks at
// the threshold, so the throwing allocations of std::string and of gtest keep working while a test
// makes a string buffer fail.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size >= gFailAllocationsFrom.load())
        return nullptr;
    try {
        // Forwarding to the throwing array form keeps the memory compatible with the ordinary
        // operator delete[], which is not replaced here.
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// Lowers the threshold for one scope. The destructor goes back to SIZE_MAX, not to the previous
// value, so guards must not be nested: the inner one would lift the outer one's limit. Copying is
// deleted because destroying a copy would end the failure early.
class FailAllocationsFrom {
public:
    explicit FailAllocationsFrom(size_t bytes) { gFailAllocationsFrom = bytes; }
    ~FailAllocationsFrom() { gFailAllocationsFrom = SIZE_MAX; }
    FailAllocationsFrom(const FailAllocationsFrom&) = delete;
    FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;
};

// Passes the size explicitly, so a text with NULs inside keeps its full length.
ZbString Text(const std::string& text) {
    return ZbString(text.data(), text.size());
}

// Reads Size() bytes rather than stopping at a NUL, so comparisons see the whole content.
std::string Bytes(const ZbString& s) {
    return std::string(s.ConstData(), s.Size());
}

// ASCII bytes widened element by element (NULs included), independent of the locale.
ZbUnicodeString Widen(const std::string& text) {
    // Each char is converted by value. With a signed char a byte from 0x80 up would become a
    // negative element, which is why only ASCII belongs here.
    std::wstring wide(text.begin(), text.end());
    return ZbUnicodeString(wide.data(), wide.size());
}

ZbUnicodeString Wide(const std::wstring& text) {
    return ZbUnicodeString(text.data(), text.size());
}

// Like Bytes, takes the length from Size(), so elements after an embedded NUL take part in the
// comparison.
std::wstring Elements(const ZbUnicodeString& s) {
    return std::wstring(s.ConstData(), s.Size());
}

// Wide text of ASCII elements narrowed back to bytes.
std::string Narrow(const ZbUnicodeString& s) {
    std::string bytes;
    // The cast keeps only the low byte: an element 0x141 would come out as 'A' and hide a
    // difference, so this suits ASCII results only.
    for (size_t i = 0; i < s.Size(); ++i)
        bytes += static_cast<char>(s[i]);
    return bytes;
}

// ---- Storage --------------------------------------------------------------------------------

TEST(ZbUnicodeString, StorageIsOwnedNulTerminatedAndNullWhileEmpty) {
    // An empty string owns no buffer, so Data() is null, yet ConstData() still points to a
    // readable terminator. Callers may therefore pass ConstData() on without a check, but not
    // Data().
    ZbUnicodeString empty;
    EXPECT_EQ(nullptr, empty.Data());
    ASSERT_NE(nullptr, empty.ConstData());
    EXPECT_EQ(L'\0', empty.ConstData()[0]);
    EXPECT_TRUE(ZbUnicodeString(static_cast<const wchar_t*>(nullptr), 3).IsEmpty());

    // With an explicit length the NUL at index 2 is an ordinary element. The terminator sits at
    // index Size(), here 5, where it can be read through operator[] although HasOf(5) says it is
    // not an element.
    ZbUnicodeString s(L"ab\0cd", 5);
    EXPECT_EQ(5u, s.Size());
    EXPECT_EQ(L'\0', s.Data()[5]);
    EXPECT_EQ(L'd', s[4]);
    EXPECT_EQ(L'\0', s[5]);
    EXPECT_FALSE(s.HasOf(5));
    // maxLen asks for the length to be measured up to the first NUL, so the same literal gives 2
    // elements instead of 5.
    EXPECT_EQ(2u, ZbUnicodeString(L"ab\0cd", ZbUnicodeString::maxLen).Size());

    // The source is the receiver's own buffer, which appending may have to replace, so the old
    // text must stay readable until it is copied: 5 + 5 gives 10 elements.
    s.Append(s);
    EXPECT_EQ(std::wstring(L"ab\0cdab\0cd", 10), Elements(s));
    const ZbUnicodeString& same = s;
    // Assigning a string to itself must not release the text before copying it.
    s = same;
    EXPECT_EQ(10u, s.Size());

    ZbUnicodeString other(L"xy", ZbUnicodeString::maxLen);
    other = std::move(s);
    EXPECT_EQ(10u, other.Size());
    EXPECT_EQ(L"xy", Elements(s)); // move assignment exchanges the texts
    s.Clear();
    EXPECT_EQ(nullptr, s.Data());
    // Appends to a string that has no buffer after Clear(); the null pointer on the next line must
    // add nothing.
    s += L"tail";
    s += static_cast<const wchar_t*>(nullptr);
    EXPECT_EQ(L"tail", Elements(s));
}

// ---- The members shared with the byte string give the same results on the same text ---------

struct ParityCase {
    // Becomes the suffix of the gtest test name, so it must be unique within the table and made of
    // letters and digits.
    const char* name;
    std::string text;
    std::string pattern;
};

class ZbUnicodeStringParity : public testing::TestWithParam<ParityCase> {};

// Neither side is checked against a literal: the byte string's answer is the expected value. A
// change in behaviour made to both classes alike passes here, so it needs a test of its own.
TEST_P(ZbUnicodeStringParity, BehavesAsTheByteString) {
    const ParityCase& c = GetParam();
    const ZbString bytes = Text(c.text), bytePattern = Text(c.pattern);
    ZbUnicodeString wide = Widen(c.text);
    const ZbUnicodeString widePattern = Widen(c.pattern);

    // Start 3 lies past the end of "ab" and exactly at the end of "abc", so out-of-range starts
    // are covered too. Both classes must also report a missing pattern with the same value.
    for (size_t start : {size_t(0), size_t(1), size_t(3)})
        EXPECT_EQ(bytes.IndexOf(bytePattern, start), wide.IndexOf(widePattern, start)) << start;
    EXPECT_EQ(bytes.IndexLastOf(bytePattern), wide.IndexLastOf(widePattern));
    EXPECT_EQ(bytes.Contains(bytePattern), wide.Contains(widePattern));
    EXPECT_EQ(bytes.EndsWith(bytePattern), wide.EndsWith(widePattern));
    EXPECT_EQ(bytes.Equals(bytePattern), wide.Equals(widePattern));
    // Past a NUL the case-insensitive comparisons differ by design (tested below).
    if (c.pattern.find('\0') == std::string::npos) {
        for (size_t start : {size_t(0), size_t(1), size_t(3)})
            EXPECT_EQ(bytes.IndexOfIgnoreCase(bytePattern, start),
                      wide.IndexOfIgnoreCase(widePattern, start))
                << start;
        EXPECT_EQ(bytes.IndexLastOfIgnoreCase(bytePattern),
                  wide.IndexLastOfIgnoreCase(widePattern));
        EXPECT_EQ(bytes.ContainsIgnoreCase(bytePattern), wide.ContainsIgnoreCase(widePattern));
        EXPECT_EQ(bytes.EqualsIgnoreCase(bytePattern), wide.EqualsIgnoreCase(widePattern));
        EXPECT_EQ(Bytes(bytes.ReplaceIgnoreCase(bytePattern, Text("<>"))),
                  Narrow(wide.ReplaceIgnoreCase(widePattern, Widen("<>"))));
    }
    // Both directions are compared, so a pair that one class holds equivalent and the other holds
    // ordered is noticed.
    EXPECT_EQ(bytes < bytePattern, wide < widePattern);
    EXPECT_EQ(bytePattern < bytes, widePattern < wide);

    // The replacement contains the pattern, so a search that resumed inside the inserted text
    // would find it again. For "aXbXcX" and "X" the result must be "a<X>b<X>c<X>".
    const ZbString byteReplacement = Text("<" + c.pattern + ">");
    const ZbUnicodeString wideReplacement = Widen("<" + c.pattern + ">");
    EXPECT_EQ(Bytes(bytes.Replace(bytePattern, byteReplacement)),
              Narrow(wide.Replace(widePattern, wideReplacement)));
    EXPECT_EQ(Bytes(bytes.ReplaceChars(bytePattern, '#')),
              Narrow(wide.ReplaceChars(widePattern, L'#')));
    // Several texts are shorter than start plus count, and the empty one is shorter than the
    // start, so this also compares how both classes clamp the range.
    EXPECT_EQ(Bytes(bytes.Substr(1, 3)), Narrow(wide.Substr(1, 3)));
    EXPECT_EQ(Bytes(bytes.Substr(2, ZbString::maxLen)),
              Narrow(wide.Substr(2, ZbUnicodeString::maxLen)));
    EXPECT_EQ(Bytes(bytes.ToLower()), Narrow(wide.ToLower()));
    EXPECT_EQ(Bytes(bytes.ToUpper()), Narrow(wide.ToUpper()));
    EXPECT_EQ(Bytes(bytes.Trim()), Narrow(wide.Trim()));
    EXPECT_EQ(Bytes(bytes + bytePattern), Narrow(wide + widePattern));
}

// Two rows deserve care. In "a///b//c" the pattern "//" matches at 1 and 5 without overlap,
// leaving the slash at 3 in place. In PatternHasNul a comparison that stops at a NUL accepts
// "a\0z" at 1 and 5 although the third characters differ, and both classes must agree on that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbUnicodeStringParity,
    testing::Values(
        ParityCase{"EmptyText", "", "a"}, ParityCase{"EmptyPattern", "abc", ""},
        ParityCase{"BothEmpty", "", ""}, ParityCase{"Repeated", "aXbXcX", "X"},
        ParityCase{"MixedCase", "AbCabcABC", "abc"}, ParityCase{"Slashes", "a///b//c", "//"},
        ParityCase{"PatternLonger", "ab", "abc"}, ParityCase{"SameLengthOrdering", "abd", "abc"},
        ParityCase{"Blanks", " \t\r\npad ded\v\f \n", " "},
        ParityCase{"PatternHasNul", std::string("xa\0bya\0c", 8), std::string("a\0z", 3)},
        ParityCase{"LongTextManyCandidates",
                   std::string(40, 'a') + "ab" + std::string(40, 'a') + "ab", "ab"}),
    [](const testing::TestParamInfo<ParityCase>& row) { return std::string(row.param.name); });

// ---- Replace against its definition --------------------------------------------------------

// The definition, literally: the whole text rebuilt at each occurrence, the search going on
// after the inserted replacement; candidates compared with wcsncmp, or element by element after
// tolower of the elements 0 to 255.
bool SameIgnoringCase(const wchar_t* a, const wchar_t* b, size_t m) {
    // Passing tolower a value outside an unsigned char (other than EOF) is undefined, so other
    // elements are compared unchanged.
    const auto fold = [](wchar_t c) { return c >= 0 && c <= 255 ? std::tolower(c) : c; };
    // All m elements are compared, with no stop at a NUL; this is where the case-insensitive
    // reference departs from the wcsncmp one.
    for (size_t i = 0; i < m; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The pattern must not be empty: it would match at each position, and since the search resumes
// right after the insertion, the loop would never reach the end.
std::wstring ReferenceReplace(const std::wstring& text, const std::wstring& pattern,
                              const std::wstring& replacement, bool ignoringCase) {
    const auto indexOf = [&](const std::wstring& in, size_t start) {
        // Testing p against the size first keeps the unsigned subtraction from wrapping when p is
        // past the end.
        for (size_t p = start; p < in.size() && pattern.size() <= in.size() - p; ++p) {
            const bool same =
                ignoringCase ? SameIgnoringCase(in.data() + p, pattern.data(), pattern.size())
                             : std::wcsncmp(in.data() + p, pattern.data(), pattern.size()) == 0;
            if (same)
                return p;
        }
        return std::wstring::npos;
    };
    std::wstring result = text;
    // The loop also ends on npos, which is larger than any size. Example: "aaa" with "aa" replaced
    // by "a" becomes "aa" after the match at 0; the search resumes at 1, where one element is too
    // short to match, so the result is "aa".
    for (size_t p = indexOf(result, 0); p < result.size();
         p = indexOf(result, p + replacement.size()))
        result = result.substr(0, p) + replacement + result.substr(p + pattern.size());
    return result;
}

// On each kernel.
class ZbUnicodeStringReplace : public zb::test::OnStringKernel<zb::test::StringKernel> {};

TEST_P(ZbUnicodeStringReplace, EqualsTheDefinitionOnRandomTexts) {
    // Elements of both cases, slashes, NULs, and elements outside the byte range (negative
    // ones included), which fold to themselves; texts short and long, occurrences dense.
    std::mt19937 random(29);
    // The last elements are chosen for their low bytes: 0x141 ends in 0x41, the byte of 'A', and
    // -159 ends in 0x61, the byte of 'a'. A comparison or fold that narrowed elements to bytes
    // would produce false matches.
    const std::wstring alphabet{L'a', L'A', L'/', L'\0', L'\u00e9', L'\u00c9', L'\u0141', -159};
    const auto randomText = [&](size_t length, size_t letters) {
        std::uniform_int_distribution<size_t> pick(0, letters - 1);
        std::wstring text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[pick(random)];
        return text;
    };
    for (int round = 0; round < 600; ++round) {
        // Even rounds draw only from 'a', 'A' and '/', which makes matches frequent; odd rounds
        // use the whole alphabet with NULs and wide elements.
        const size_t letters = round % 2 ? alphabet.size() : 3;
        const std::wstring text =
            randomText(std::uniform_int_distribution<size_t>(0, 900)(random), letters);
        // The length starts at 1 because ReferenceReplace cannot take an empty pattern. The text
        // and the replacement may be empty, the latter meaning deletion.
        const std::wstring pattern =
            randomText(std::uniform_int_distribution<size_t>(1, 12)(random), letters);
        const std::wstring replacement =
            randomText(std::uniform_int_distribution<size_t>(0, 12)(random), letters);
        const ZbUnicodeString ours = Wide(text);
        // Stops at the first mismatch and prints the round; the fixed seed makes the same round
        // come up again on the next run.
        ASSERT_EQ(ReferenceReplace(text, pattern, replacement, false),
                  Elements(ours.Replace(Wide(pattern), Wide(replacement))))
            << round;
        ASSERT_EQ(ReferenceReplace(text, pattern, replacement, true),
                  Elements(ours.ReplaceIgnoreCase(Wide(pattern), Wide(replacement))))
            << round;
    }
}

// The one-pass build with elements of four bytes: the block moves, the long runs and the growths
// see four times the bytes of the byte string's same text, whose result it must equal; the
// spare room stays at most the length again.
TEST_P(ZbUnicodeStringReplace, BuildsLongTextsAsTheByteStringDoes) {
    // Runs of 0 to 59 equal letters, each closed by a slash, so the stretches copied between two
    // matches take many different lengths.
    std::string runs;
    for (size_t k = 0; k < 60; ++k)
        runs += std::string(k, static_cast<char>('a' + k % 26)) + "/";
    // With the pattern "xy" the exact search finds nothing in this text, while the
    // case-insensitive one removes 5000 adjacent matches and leaves only the final "z".
    std::string pairs;
    for (size_t k = 0; k < 5000; ++k)
        pairs += "xY";
    // Long runs before occurrences whose only character that folds alone lies 26 in.
    std::string deepAnchors;
    for (size_t k = 0; k < 80; ++k)
        deepAnchors += std::string(60 + k, 'q') + "abcdefghijklmnopqrstuvwxyz/xyz";
    // Several patterns differ from the text in case only, so Replace must return the text
    // unchanged while ReplaceIgnoreCase rewrites it. As runs already ends in a slash, adding "//"
    // makes three: the first two become one and the third stays.
    const struct {
        std::string text, pattern, replacement;
    } cases[] = {
        {runs, "/", "<slash>"},
        {runs, "/", ""},
        {runs + "//", "//", "/"},
        {pairs + "z", "xy", ""},
        {std::string(900, 'q') + "Resources/Fonts/", "resources/fonts/", "Fonts/"},
        {deepAnchors, "ABCDEFGHIJKLMNOPQRSTUVWXYZ/XYZ", "<>"},
    };
    for (const auto& c : cases) {
        const ZbString bytes = Text(c.text);
        ZbUnicodeString replaced = Widen(c.text).Replace(Widen(c.pattern), Widen(c.replacement));
        ZbUnicodeString folded =
            Widen(c.text).ReplaceIgnoreCase(Widen(c.pattern), Widen(c.replacement));
        EXPECT_EQ(Bytes(bytes.Replace(Text(c.pattern), Text(c.replacement))), Narrow(replaced));
        EXPECT_EQ(Bytes(bytes.ReplaceIgnoreCase(Text(c.pattern), Text(c.replacement))),
                  Narrow(folded));
        for (ZbUnicodeString* result : {&replaced, &folded}) {
            if (result->Data() != nullptr) {
                // Bounds the memory kept by the result, not by the source. When the 10001 elements
                // of the pairs case shrink to "z", the limit with four-byte elements is 2 * 2 * 4
                // + 32 = 48 bytes, so a buffer sized for the source would fail. The 32 leaves room
                // for the allocator's rounding. The measurement needs Data() to be the very
                // pointer malloc returned.
                EXPECT_LE(malloc_usable_size(result->Data()),
                          2 * (result->Size() + 1) * sizeof(wchar_t) + 32)
                    << result->Size();
            }
        }
    }
}

// A TEST_P body runs only through an instantiation; this one covers both replacement tests above.
INSTANTIATE_TEST_SUITE_P(Kernels, ZbUnicodeStringReplace, zb::test::EveryStringKernel(),
                         zb::test::KernelName);

// ---- Where the wide string differs ------------------------------------------------------------

TEST(ZbUnicodeString, EqualsIgnoreCaseComparesPastANul) {
    // The two strings agree, ignoring case, up to the NUL and differ after it, so the result shows
    // whether a comparison goes on past it.
    const ZbUnicodeString a(L"a\0b", 3), sameUpToNul(L"A\0c", 3);
    EXPECT_TRUE(ZbUnicodeString(L"a\0b", 3).Equals(ZbUnicodeString(L"a\0c", 3))); // wcsncmp
    EXPECT_FALSE(a.EqualsIgnoreCase(sameUpToNul));
    EXPECT_TRUE(a.EqualsIgnoreCase(ZbUnicodeString(L"A\0B", 3)));
    EXPECT_TRUE(ZbString("a\0b", 3).EqualsIgnoreCase(ZbString("A\0c", 3))); // strncasecmp

    // So do the case-insensitive searches.
    const ZbUnicodeString text(L"xA\0b", 4), pattern(L"a\0c", 3);
    // At index 1 'A' folds to 'a' and the NULs agree, but 'b' is not 'c', so there is no match.
    // The byte string below stops at the NUL and reports 1.
    EXPECT_EQ(ZbUnicodeString::maxLen, text.IndexOfIgnoreCase(pattern, 0));
    EXPECT_EQ(ZbUnicodeString::maxLen, text.IndexLastOfIgnoreCase(pattern));
    EXPECT_EQ(1u, ZbString("xA\0b", 4).IndexOfIgnoreCase(ZbString("a\0c", 3), 0));
}

// The low bytes of 0x141 and 0x120 are those of 'A' and of a space, so code that narrowed an
// element before mapping or trimming would change the text.
TEST(ZbUnicodeString, CaseMappingAndTrimTakeTheFullElementValue) {
    // 0x141 and 0x120 are not in the byte range: neither a letter for tolower nor a blank.
    const ZbUnicodeString s(L"\x0141"
                            L"Ab"
                            L"\x0120",
                            ZbUnicodeString::maxLen);
    // The literals are split because a hex escape takes in all hex digits that follow: unsplit,
    // "ab" would become part of the number.
    EXPECT_EQ(L"\x0141"
              L"ab\x0120",
              Elements(s.ToLower()));
    EXPECT_EQ(L"\x0141"
              L"AB\x0120",
              Elements(s.ToUpper()));
    EXPECT_EQ(Elements(s), Elements(s.Trim()));
    // Only the ASCII space and tab at the ends go; the ideographic space 0x3000 is kept.
    EXPECT_EQ(L"\x3000x", Elements(Wide(L" \x3000x\t").Trim()));
    EXPECT_EQ(L"a-c", Elements(Wide(L"a\x10000"
                                    L"c")
                                   .ReplaceChars(Wide(L"\x10000"), L'-')));
}

// tolower and toupper are defined for the values of an unsigned char only: an element outside
// them, negative ones included (glibc's tables would turn -128..-2 into 0x80..0xFE), keeps its
// value in the mappings and is compared as it is.
TEST(ZbUnicodeString, CaseMappingLeavesElementsOutsideTheByteRangeAsTheyAre) {
    // -1 is the usual value of EOF, which tolower accepts as a special argument, and both 0x141
    // and 0x10041 end in the byte of 'A'.
    for (const wchar_t element : {wchar_t(-128), wchar_t(-2), wchar_t(-1), wchar_t(-159),
                                  wchar_t(INT32_MIN), wchar_t(0x141), wchar_t(0x10041)}) {
        SCOPED_TRACE(static_cast<int32_t>(element));
        const ZbUnicodeString s(&element, 1);
        EXPECT_EQ(std::wstring(1, element), Elements(s.ToLower()));
        EXPECT_EQ(std::wstring(1, element), Elements(s.ToUpper()));
    }
    const wchar_t negative[] = {L'A', wchar_t(-128), wchar_t(-2)};
    // These are the values that -128 and -2 take when cut to an unsigned byte, so a and b would
    // compare equal if elements were narrowed.
    const wchar_t bytes[] = {L'a', wchar_t(0x80), wchar_t(0xFE)};
    const ZbUnicodeString a(negative, 3), b(bytes, 3);
    EXPECT_FALSE(a.EqualsIgnoreCase(b));
    EXPECT_EQ(ZbUnicodeString::maxLen, a.IndexOfIgnoreCase(b.Substr(1, 2), 0));
    EXPECT_FALSE(a.ContainsIgnoreCase(b.Substr(2, 1)));
    // Shows that 'A' and 'a' do match here, so the failures above come from the negative elements
    // alone.
    EXPECT_TRUE(a.Substr(0, 1).EqualsIgnoreCase(b.Substr(0, 1)));
}

// operator+ with a pointer is not const on the wide string, and it leaves the receiver as it was.
template <typename S, typename P>
concept AddsPointerOnConst = requires(const S& s, P p) {
    s + p;
};
// Checked at compile time: making the wide operator const, or the byte one non-const, stops the
// build here.
static_assert(!AddsPointerOnConst<ZbUnicodeString, const wchar_t*>);
static_assert(AddsPointerOnConst<ZbString, const char*>);

TEST(ZbUnicodeString, OperatorPlusWithAPointerLeavesTheReceiverUnchanged) {
    ZbUnicodeString s(L"ab", ZbUnicodeString::maxLen);
    // The sum is a separate string; the last check of this test confirms that neither addition
    // altered s.
    EXPECT_EQ(L"abcd", Elements(s + L"cd"));
    EXPECT_EQ(L"ab", Elements(s + static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(L"ab", Elements(s));
}

// When the joined text cannot be allocated, operator+ gives the empty string, as every member
// that builds a string does, while Append and += leave the receiver as it was.
TEST(ZbUnicodeString, JoiningWithoutMemoryGivesTheEmptyStringOrLeavesTheReceiver) {
    ZbUnicodeString s(L"ab", ZbUnicodeString::maxLen);
    const std::wstring tail(1000, L'x');
    const ZbUnicodeString other = Wide(tail);
    // The limit is exactly the joined text with its terminator: (2 + 1000 + 1) * 4 = 4012 bytes
    // with four-byte elements. The operands are built before the guard exists, so only the joined
    // buffer is refused.
    const FailAllocationsFrom failing((s.Size() + tail.size() + 1) * sizeof(wchar_t));
    EXPECT_TRUE((s + other).IsEmpty());
    EXPECT_TRUE((s + tail.c_str()).IsEmpty());
    // Growth must obtain the new buffer before giving up the old one, otherwise a failure would
    // lose "ab".
    s.Append(other);
    s += tail.c_str();
    EXPECT_EQ(L"ab", Elements(s));
}

TEST(ZbUnicodeString, NumbersParseAndFormatAsTheByteString) {
    // The inputs cover leading blanks, trailing text, a bare sign, no digits, and values just
    // beyond 32-bit ranges, such as 4294967297, which is 2^32 + 1.
    for (const char* text :
         {" \t42abc", "-5", "+8", "2147483648", "4294967297", "abc", "", "-", "  2.5e1x", "-1e3"}) {
        const ZbString bytes(text, ZbString::maxLen);
        const ZbUnicodeString wide = Widen(text);
        // The arguments -77, 77 and -0.5 equal none of the numbers in the table, so a class that
        // returned its argument where the other returned a parsed value or zero would be noticed.
        EXPECT_EQ(bytes.GetLong(-77), wide.GetLong(-77)) << text;
        EXPECT_EQ(bytes.GetULong(77), wide.GetULong(77)) << text;
        EXPECT_EQ(bytes.GetDouble(-0.5), wide.GetDouble(-0.5)) << text;
    }
    for (int value : {0, 7, -7, INT_MIN, INT_MAX}) {
        ZbString bytes;
        ZbUnicodeString wide;
        EXPECT_EQ(Bytes(bytes.FromInt(value)), Narrow(wide.FromInt(value)));
        // Negative values wrap on the cast, so -7 is formatted as 4294967289.
        EXPECT_EQ(Bytes(bytes.FromDword(static_cast<unsigned>(value))),
                  Narrow(wide.FromDword(static_cast<unsigned>(value))));
    }
    // Magnitudes stop at 1e20 because the wide buffer does not hold much larger ones; the next
    // test covers those.
    for (double value : {0.0, 1.5, -2.25, 1e-7, 1e20, -1e20}) {
        ZbString bytes;
        ZbUnicodeString wide;
        EXPECT_EQ(Bytes(bytes.FromDouble(value)), Narrow(wide.FromDouble(value))) << value;
    }
}

// The wide number and format buffers fail rather than cut: the receiver is then empty, where
// the byte string gives the whole text.
TEST(ZbUnicodeString, TextThatDoesNotFitItsBufferLeavesTheReceiverEmpty) {
    for (double value : {1e22, -1e21, 1e300}) {
        // Starts with text so that a failure which merely left the old content would be caught.
        ZbUnicodeString wide(L"previous", ZbUnicodeString::maxLen);
        EXPECT_TRUE(wide.FromDouble(value).IsEmpty()) << value;
    }
    ZbUnicodeString s(L"previous", ZbUnicodeString::maxLen);
    // In a wide format string %s takes a byte string and %ls a wide one, hence the narrow "x"
    // beside the wide "y".
    EXPECT_EQ(L"7 x y", Elements(s.FromFormat(Wide(L"%d %s %ls"), 7, "x", L"y")));
    EXPECT_TRUE(s.FromFormat(ZbUnicodeString()).IsEmpty());
    // Pins the limit from both sides: 510 elements are formatted whole, and one more empties the
    // receiver instead of being cut.
    const std::wstring fits(510, L'a'), tooLong(511, L'a');
    EXPECT_EQ(fits, Elements(s.FromFormat(Wide(L"%ls"), fits.c_str())));
    EXPECT_TRUE(s.FromFormat(Wide(L"%ls"), tooLong.c_str()).IsEmpty());
}

TEST(ZbUnicodeString, FromFormatReadsAnArgumentThatIsTheReceiversOwnText) {
    // The argument points into s itself, so the result must be complete before the receiver's
    // buffer is overwritten or released.
    ZbUnicodeString s(L"abc", ZbUnicodeString::maxLen);
    EXPECT_EQ(L"abc/x", Elements(s.FromFormat(Wide(L"%ls/%ls"), s.ConstData(), L"x")));
}

// ---- Byte and wide text in the current locale -------------------------------------------------

// Sets a locale for one test and restores the previous one; the library never sets it itself.
class ZbUnicodeStringLocale : public testing::Test {
protected:
    // Runs after failed assertions as well, so a locale does not leak into the next test.
    void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }
    void Use(const char* locale) { ASSERT_NE(nullptr, std::setlocale(LC_ALL, locale)) << locale; }

    // Initialised when the fixture is built, before Use() can run. The name is copied because
    // setlocale returns storage that a later call may overwrite.
    std::string saved = std::setlocale(LC_ALL, nullptr);
};

struct ConversionCase {
    const char* name;
    const char* locale;
    std::wstring wide;
    std::string bytes;
    bool converts; // both directions succeed
};

class ZbUnicodeStringConversion : public ZbUnicodeStringLocale,
                                  public testing::WithParamInterface<ConversionCase> {};

// Runs three ways from wide to bytes and three ways back. When a row does not convert, each must
// give an empty string, not the part before the offending character.
TEST_P(ZbUnicodeStringConversion, ConvertsWholeOrNotAtAll) {
    const ConversionCase& c = GetParam();
    Use(c.locale);
    const std::string expectedBytes = c.converts ? c.bytes : "";
    const std::wstring expectedWide = c.converts ? c.wide : L"";

    const ZbUnicodeString wide = Wide(c.wide);
    EXPECT_EQ(expectedBytes, Bytes(wide.ToUTF8()));
    EXPECT_EQ(expectedBytes, Bytes(wide.GetMultibyteString()));
    EXPECT_EQ(expectedBytes, Bytes(ZbString(c.wide.c_str(), ZbString::maxLen)));

    const ZbString bytes = Text(c.bytes);
    EXPECT_EQ(expectedWide, Elements(bytes.GetUnicode()));
    EXPECT_EQ(expectedWide, Elements(ZbUnicodeString(c.bytes.c_str(), ZbUnicodeString::maxLen)));
    // Filled beforehand, so a failed FromUTF8 must clear the receiver, not just leave it alone.
    ZbUnicodeString filled(L"previous", ZbUnicodeString::maxLen);
    filled.FromUTF8(c.bytes.c_str(), ZbUnicodeString::maxLen);
    EXPECT_EQ(expectedWide, Elements(filled));
}

// Rows that convert must need at most two bytes per element, since GetMultibyteString stops there.
// TagCharactersInUtf8 is exactly at the limit: 6 elements allow 12 bytes, and two tags of 4 bytes
// plus "abcd" use all 12. Rows without a counterpart leave one side empty, and an empty input
// gives the empty result expected of a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbUnicodeStringConversion,
    testing::Values(ConversionCase{"AsciiInC", "C", L"plain", "plain", true},
                    ConversionCase{"NonAsciiInC", "C", L"caf\x00e9", "caf\xc3\xa9", false},
                    ConversionCase{"AsciiInUtf8", "C.UTF-8", L"plain", "plain", true},
                    ConversionCase{"NonAsciiInUtf8", "C.UTF-8", L"caf\x00e9 \x20ac \x1F600",
                                   "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
                    ConversionCase{"InvalidBytesInUtf8", "C.UTF-8", L"",
                                   "ab\xff"
                                   "cd",
                                   false},
                    // The "C" locale's conversions drop tag characters rather than refuse
                    // them: neither an abort nor the text without them.
                    ConversionCase{"TagCharactersBeforeAsciiInC", "C",
                                   L"\xE0001\xE0002"
                                   L"a",
                                   "\xf3\xa0\x80\x81\xf3\xa0\x80\x82"
                                   "a",
                                   false},
                    ConversionCase{"TagCharacterBeforeAsciiInC", "C", L"\xE0001x",
                                   "\xf3\xa0\x80\x81x", false},
                    ConversionCase{"TagCharactersInUtf8", "C.UTF-8",
                                   L"\xE0001\xE0002"
                                   L"abcd",
                                   "\xf3\xa0\x80\x81\xf3\xa0\x80\x82"
                                   "abcd",
                                   true},
                    ConversionCase{"LoneSurrogateInUtf8", "C.UTF-8", L"ab\xd800", "", false},
                    ConversionCase{"EmptyInUtf8", "C.UTF-8", L"", "", true}),
    [](const testing::TestParamInfo<ConversionCase>& row) { return std::string(row.param.name); });

TEST_F(ZbUnicodeStringLocale, ConversionEdges) {
    Use("C.UTF-8");
    // An embedded NUL ends the converted text.
    EXPECT_EQ(L"ab", Elements(ZbString("ab\0cd", 5).GetUnicode()));
    EXPECT_EQ("ab", Bytes(ZbUnicodeString(L"ab\0cd", 5).ToUTF8()));
    // Null pointers give empty strings.
    EXPECT_TRUE(ZbString(static_cast<const wchar_t*>(nullptr), 4).IsEmpty());
    EXPECT_TRUE(ZbUnicodeString(static_cast<const char*>(nullptr), 4).IsEmpty());

    // FromUTF8: the length bounds the elements stored; 0 leaves the receiver empty.
    ZbUnicodeString s;
    // The limit counts elements, not bytes: the three elements stored here come from four bytes,
    // as the accented letter takes two.
    s.FromUTF8("h\xc3\xa9llo", 3);
    EXPECT_EQ(L"h\x00e9l", Elements(s));
    s.FromUTF8("hello", 0);
    EXPECT_TRUE(s.IsEmpty());
    s = Wide(L"previous");
    s.FromUTF8(nullptr, 4);
    EXPECT_TRUE(s.IsEmpty());

    // GetMultibyteString stops after the last whole character within twice the length.
    EXPECT_EQ("\xe2\x82\xac\xe2\x82\xac", Bytes(Wide(L"\x20ac\x20ac\x20ac").GetMultibyteString()));
    // Three elements allow GetMultibyteString 6 bytes, hence two characters of 3 bytes each above;
    // ToUTF8 is not held to that and returns all 9.
    EXPECT_EQ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", Bytes(Wide(L"\x20ac\x20ac\x20ac").ToUTF8()));
}

// ---- UTF-16 -----------------------------------------------------------------------------------

struct Utf16Case {
    const char* name;
    std::wstring wide;
    std::string littleEndian;
};

// Turns little-endian units into big-endian ones. Only bytes within a 16-bit unit change places,
// so a surrogate pair keeps its high unit first: 3D D8 00 DE becomes D8 3D DE 00.
std::string SwapPairs(std::string bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

class ZbUnicodeStringUtf16 : public testing::TestWithParam<Utf16Case> {};

TEST_P(ZbUnicodeStringUtf16, RoundTripsInBothByteOrders) {
    const Utf16Case& c = GetParam();
    const ZbUnicodeString wide = Wide(c.wide);
    for (bool bigEndian : {false, true}) {
        const std::string expected = bigEndian ? SwapPairs(c.littleEndian) : c.littleEndian;
        const ZbString utf16 = wide.ToUTF16(bigEndian);
        // The comparison is exact, so it also shows that no byte order mark is written.
        EXPECT_EQ(expected, Bytes(utf16)) << bigEndian;
        ZbUnicodeString back(L"previous", ZbUnicodeString::maxLen);
        std::string data = expected;
        // The length is given in bytes, not in 16-bit units or elements.
        back.FromUTF16(data.data(), bigEndian, data.size());
        EXPECT_EQ(c.wide, Elements(back)) << bigEndian;
    }
}

// For 0x1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits 0x3D give the unit D83D and
// its lower ten 0x200 give DE00, stored little-endian as 3D D8 00 DE. Byte texts containing zeros
// need an explicit length, or the literal would end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbUnicodeStringUtf16,
    testing::Values(Utf16Case{"Empty", L"", ""},
                    Utf16Case{"Ascii", L"Ab", std::string("A\0b\0", 4)},
                    Utf16Case{"TwoByteUnits", L"\x00e9\x20ac", std::string("\xe9\x00\xac\x20", 4)},
                    Utf16Case{"LastBmpCharacter", L"\xfffd", "\xfd\xff"},
                    Utf16Case{"SurrogatePair", L"\x1F600", std::string("\x3d\xd8\x00\xde", 4)},
                    Utf16Case{"HighestCharacter", L"\x10FFFF", "\xff\xdb\xff\xdf"},
                    Utf16Case{"MixedWithEmbeddedNul", std::wstring(L"a\0\x10000z", 4),
                              std::string("a\0\0\0\x00\xd8\x00\xdcz\0", 10)}),
    [](const testing::TestParamInfo<Utf16Case>& row) { return std::string(row.param.name); });

TEST(ZbUnicodeString, Utf16RejectsWhatIsNotUnicode) {
    // The first and last surrogate, the first value above the Unicode range, and a negative
    // element. The valid 'a' before each shows that one bad element empties the whole result.
    for (wchar_t bad : {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                        static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)}) {
        const wchar_t text[] = {L'a', bad};
        EXPECT_TRUE(ZbUnicodeString(text, 2).ToUTF16(false).IsEmpty()) << static_cast<int>(bad);
    }
    for (std::string bad : {std::string("\x00\xd8", 2), // high surrogate at the end
                            std::string("\x00\xdc"
                                        "a\0",
                                        4), // lone low surrogate
                            std::string("\x00\xd8"
                                        "a\0",
                                        4)}) { // high without its low
        // Old text in the receiver shows that rejected input clears it.
        ZbUnicodeString s(L"previous", ZbUnicodeString::maxLen);
        s.FromUTF16(bad.data(), false, bad.size());
        EXPECT_TRUE(s.IsEmpty());
    }
    ZbUnicodeString s(L"previous", ZbUnicodeString::maxLen);
    s.FromUTF16(nullptr, false, 4);
    EXPECT_TRUE(s.IsEmpty());

    // An odd last byte is ignored; maxLen reads up to a zero unit.
    std::string odd("a\0b", 3);
    s.FromUTF16(odd.data(), false, odd.size());
    EXPECT_EQ(L"a", Elements(s));
    std::string terminated("\0a\0b\0\0\0c", 8);
    // Big-endian units a, b, 0, c: reading ends at the zero unit, so 'c' is left out. With a byte
    // count given, as in the MixedWithEmbeddedNul row, a zero unit is kept as an element.
    s.FromUTF16(terminated.data(), true, ZbUnicodeString::maxLen);
    EXPECT_EQ(L"ab", Elements(s));
}

} // namespace
