/*
 * Checks ZbString from construction to replacement, with tables of named cases, single tests and
 * random texts whose results are compared with slow reference functions. Test data is kept in
 * std::string: Z turns it into a ZbString, the operation under test runs, and Text turns the
 * result back, both by explicit length so that NULs inside a text take part. ExpectWellFormed
 * examines the storage between those steps. The reference functions try one candidate after
 * another with strncmp or strncasecmp, which makes two texts of equal length count as alike once
 * they reach a NUL in the same place.
 */
#include "Common/ZbString.h"

#include "Common/StringKernelParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <malloc.h>
#include <random>
#include <set>
#include <string>
#include <strings.h>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The allocation-failure cases ask for more memory than any machine has; the sanitizer's
// allocator must report that as a null pointer, as the C library's does.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

using namespace std::string_literals;

namespace {

using zb::test::KernelCaseName;
using zb::test::OnStringKernel;
using zb::test::StringKernel;

// Plays two parts in the tables below: as a result it means "not found", as a length or count it
// asks for everything up to the end. LiteralReplace works on std::string alone and uses that
// class's own npos instead.
constexpr size_t npos = ZbString::maxLen;

// Passes the size explicitly, so a NUL inside the text is kept; the conversion from a bare pointer
// would stop at it.
ZbString Z(const std::string& text) {
    return ZbString(text.data(), text.size());
}

// Maps the null buffer of an empty string to an empty std::string and otherwise copies Size()
// characters, embedded NULs included. The copy lets a failed comparison print both texts.
std::string Text(const ZbString& s) {
    return s.Data() != nullptr ? std::string(s.Data(), s.Size()) : std::string();
}

// Checks the storage invariants: null buffer exactly when empty, terminator after the text.
void ExpectWellFormed(const ZbString& s) {
    // The comparison runs both ways: a zero length with a leftover buffer fails just as a null
    // buffer with a nonzero length does.
    EXPECT_EQ(s.Size() == 0, s.Data() == nullptr);
    EXPECT_NE(s.IsSet(), s.IsEmpty());
    // The assertion leaves this helper before the next line reads through the pointer. It does not
    // end the calling test, which goes on with its own checks.
    ASSERT_NE(nullptr, s.ConstData());
    EXPECT_EQ('\0', s.ConstData()[s.Size()]);
}

// Serves the case structs that carry a `name` member. GoogleTest accepts letters, digits and
// underscores in these names and wants them unique within a suite, so a new row needs a name of
// that kind.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- Construction ------------------------------------------------------------------------

struct ConstructCase {
    const char* name;
    // Either null or at least eight readable characters, because the test copies eight of them
    // whatever `length` says. "abc\0defg" meets this with its inner NUL counted.
    const char* text;
    size_t length;
    std::string expected;
};

class ZbStringConstruct : public testing::TestWithParam<ConstructCase> {};

TEST_P(ZbStringConstruct, TakesTheTextAsTheLengthSays) {
    const ConstructCase& c = GetParam();
    const ZbString s(c.text, c.length);
    ExpectWellFormed(s);
    EXPECT_EQ(c.expected, Text(s));
    // Repeats the construction from a char* in place of a const char*. The eight characters are
    // copied by count, so the NULs inside the literals reach the writable buffer too.
    std::string writable(c.text != nullptr ? c.text : "", c.text != nullptr ? 8 : 0);
    const ZbString fromWritable(c.text != nullptr ? writable.data() : nullptr, c.length);
    EXPECT_EQ(c.expected, Text(fromWritable));
    // A length of maxLen and no length at all must mean the same, for a null pointer as well, so
    // these rows are also built from the pointer alone.
    if (c.length == npos) {
        const ZbString fromTextAlone(c.text);
        ExpectWellFormed(fromTextAlone);
        EXPECT_EQ(c.expected, Text(fromTextAlone));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringConstruct,
    testing::Values(ConstructCase{"NullIsEmpty", nullptr, npos, ""},
                    ConstructCase{"NullWithLengthIsEmpty", nullptr, 3, ""},
                    ConstructCase{"MaxLenMeasuresToTheTerminator", "abc\0defg", npos, "abc"},
                    ConstructCase{"ExplicitLengthKeepsNuls", "a\0b\0cdef", 4, "a\0b\0"s},
                    ConstructCase{"ExplicitLengthTakesAPrefix", "abcdefgh", 2, "ab"},
                    ConstructCase{"ZeroLengthIsEmpty", "abcdefgh", 0, ""}),
    CaseName<ConstructCase>);

// A literal stands in for a const ZbString& argument, taken up to its terminator.
TEST(ZbString, TextAloneConvertsWhereAStringIsTaken) {
    // From "a///b" the match at 1 is replaced, giving "a/" followed by the untouched "/b"; the two
    // slashes that now meet are not searched again.
    const ZbString path = "a///b";
    EXPECT_EQ("a//b", Text(path.Replace("//", "/")));
    // The literal is cut at its NUL and arrives as "a/". Taken with all four characters it would
    // set a NUL against the second slash of the path and fail.
    EXPECT_TRUE(path.StartsWith("a/\0x"));
    // The slashes stand at 1, 2 and 3, so a search from 2 finds the overlapping pair that begins
    // there.
    EXPECT_EQ(2u, path.IndexOf("//", 2));
}

TEST(ZbString, DefaultStringHasNoBufferButAnEmptyConstText) {
    const ZbString s;
    EXPECT_EQ(nullptr, s.Data());
    // ConstData gives a readable empty text where Data gives null, so code that needs a C string
    // can use it without testing for emptiness first.
    ASSERT_NE(nullptr, s.ConstData());
    EXPECT_STREQ("", s.ConstData());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.HasOf(0));
    // Index 0 is already past the end here, and reading it yields NUL although no buffer exists.
    EXPECT_EQ('\0', s[0]);
}

TEST(ZbString, AccessStopsAtTheLengthAndCharactersAreSigned) {
    const ZbString s = Z("a\xE9\0"s);
    EXPECT_EQ(3u, s.Size());
    EXPECT_EQ('a', s[0]);
    // As a signed character 0xE9 is 233 - 256 = -23. Code that uses a character as a table index
    // has to convert it to unsigned first.
    EXPECT_LT(s[1], 0);
    EXPECT_EQ(static_cast<char>(0xE9), s[1]);
    EXPECT_TRUE(s.HasOf(2));
    EXPECT_FALSE(s.HasOf(3));
    // HasOf tells the stored NUL at index 2 from the NUL returned past the end at index 3; the
    // character value alone cannot.
    EXPECT_EQ('\0', s[3]);
    EXPECT_EQ('\0', s[npos]);
}

// ---- Copying, moving, init, Append ------------------------------------------------------

TEST(ZbString, CopiesAreDeep) {
    ZbString original = Z("abc");
    ZbString copy(original);
    ZbString assigned;
    assigned = original;
    // Writing through Data() exposes sharing: if a copy used the original's buffer, the changed
    // letter would turn up in the original or in the other copy.
    copy.Data()[0] = 'x';
    assigned.Data()[1] = 'y';
    EXPECT_EQ("abc", Text(original));
    EXPECT_EQ("xbc", Text(copy));
    EXPECT_EQ("ayc", Text(assigned));
    // The braces matter: with parentheses around ZbString() this line would declare a function.
    const ZbString emptyCopy{ZbString()};
    EXPECT_EQ(nullptr, emptyCopy.Data());
}

TEST(ZbString, MoveConstructionTakesAndMoveAssignmentExchanges) {
    ZbString source = Z("abc");
    // Kept to show that the buffer itself changes hands; equal text alone would also pass if the
    // move made a copy.
    const char* buffer = source.Data();
    ZbString taken(std::move(source));
    EXPECT_EQ(buffer, taken.Data());
    EXPECT_EQ(nullptr, source.Data()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(0u, source.Size());

    ZbString left = Z("left");
    ZbString right = Z("right side");
    // Move assignment swaps, so the old text of `left` lives on in `right` until that object is
    // changed or destroyed. Code that expects the source to be empty afterwards must clear it
    // itself.
    left = std::move(right);
    EXPECT_EQ("right side", Text(left));
    EXPECT_EQ("left", Text(right)); // NOLINT(bugprone-use-after-move)
}

TEST(ZbString, SelfReferenceIsSafe) {
    ZbString s = Z("abc");
    ZbString& alias = s;
    s = alias;
    EXPECT_EQ("abc", Text(s));

    // Source and receiver share one buffer here. Growing it must not release or move the
    // characters before they have been read, or the second half would come from freed memory.
    s.Append(s);
    EXPECT_EQ("abcabc", Text(s));
    s += s;
    EXPECT_EQ("abcabcabcabc", Text(s));

    // The text is "abcabcabcabc" at this point, so three characters from index 1 are "bca". The
    // old buffer has to stay alive until they are copied.
    s.init(s.Data() + 1, 3); // from inside the receiver's own buffer
    EXPECT_EQ("bca", Text(s));
    ExpectWellFormed(s);
}

// The string is filled again before each init that should empty it, so a null buffer shows that
// the earlier text was dropped and not merely that nothing was stored.
TEST(ZbString, InitAndClearEmptyTheString) {
    ZbString s = Z("abc");
    s.init("xyz", 0);
    EXPECT_EQ(nullptr, s.Data());
    s = Z("abc");
    s.init(nullptr, 3);
    EXPECT_EQ(nullptr, s.Data());
    s = Z("abc");
    s.init("x\0y", 3); // maxLen is not special here, NULs are copied
    EXPECT_EQ("x\0y"s, Text(s));
    s.Clear();
    EXPECT_EQ(nullptr, s.Data());
    EXPECT_EQ(0u, s.Size());
}

TEST(ZbString, FailedAllocationGivesAnEmptyString) {
    ZbString s = Z("abc");
    // Just one character and its terminator stand behind the pointer, so the allocation must fail
    // before any copying starts. The earlier "abc" is given up as well: a failed init leaves an
    // empty string, not the previous one.
    s.init("x", ZbString::maxLen - 1); // needs all of memory
    EXPECT_EQ(nullptr, s.Data());
    EXPECT_EQ(0u, s.Size());
    s = Z("abc");
    // Adding one for the terminator would wrap the size to 0, and a request for 0 bytes can
    // succeed. The case therefore needs a check of the length, not just of the allocator's answer.
    s.init("x", ZbString::maxLen); // the terminator's place would not fit in a size_t
    EXPECT_EQ(nullptr, s.Data());
    EXPECT_EQ(0u, s.Size());
}

TEST(ZbString, ConcatenationKeepsNulsAndIgnoresNullText) {
    ZbString s = Z("a\0b"s);
    // The appended text begins with a NUL, so both lengths must come from Size(). Measuring with
    // strlen would find nothing to append.
    s += Z("\0c"s);
    EXPECT_EQ("a\0b\0c"s, Text(s));
    // A null pointer, an empty literal and an empty ZbString are appended in turn, and the one
    // check after them shows that the text came through all three unchanged.
    s += static_cast<const char*>(nullptr);
    s += "";
    s += ZbString();
    EXPECT_EQ("a\0b\0c"s, Text(s));
    s += "de";
    EXPECT_EQ("a\0b\0cde"s, Text(s));

    const ZbString base = Z("ab");
    EXPECT_EQ("abcd", Text(base + Z("cd")));
    EXPECT_EQ("abcd", Text(base + "cd"));
    EXPECT_EQ("ab", Text(base + static_cast<const char*>(nullptr)));
    EXPECT_EQ("ab", Text(ZbString() + base));
    // Joining two empty texts must not allocate a buffer for the terminator alone, since an empty
    // string is defined by its null Data().
    EXPECT_EQ(nullptr, (ZbString() + "").Data());
    // The operands stay as they were: operator+ builds a new string and leaves `base` alone after
    // several uses.
    EXPECT_EQ("ab", Text(base));
}

// ---- Comparison ---------------------------------------------------------------------------

struct EqualityCase {
    const char* name;
    std::string a;
    std::string b;
    // Expected for Equals in both directions and for ==, with != as its negation. A row thus
    // states one answer for the pair, whichever side is the receiver.
    bool equals;
    bool equalsIgnoreCase;
};

class ZbStringEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(ZbStringEquality, ComparesOverTheLengthUpToASharedNul) {
    const EqualityCase& c = GetParam();
    const ZbString a = Z(c.a), b = Z(c.b);
    EXPECT_EQ(c.equals, a.Equals(b));
    EXPECT_EQ(c.equals, b.Equals(a));
    EXPECT_EQ(c.equals, a == b);
    EXPECT_EQ(!c.equals, a != b);
    EXPECT_EQ(c.equalsIgnoreCase, a.EqualsIgnoreCase(b));
    EXPECT_EQ(c.equalsIgnoreCase, b.EqualsIgnoreCase(a));
}

// Length is compared first, then the characters up to a NUL on both sides. "ab\0x" equals "ab\0y"
// because both have length 4 and meet the NUL at index 2, while "ab\0" against "abc" sets NUL
// against 'c' and differs. The bytes 0xE9 and 0xC9 are 0x20 apart, as ASCII case pairs are, and
// must still not fold.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringEquality,
    testing::Values(EqualityCase{"BothEmpty", "", "", true, true},
                    EqualityCase{"Same", "abc", "abc", true, true},
                    EqualityCase{"CaseDiffers", "abc", "aBC", false, true},
                    EqualityCase{"LengthDiffers", "abc", "abcd", false, false},
                    EqualityCase{"EmptyAgainstText", "", "a", false, false},
                    EqualityCase{"AgreeUpToASharedNul", "ab\0x"s, "ab\0y"s, true, true},
                    EqualityCase{"NulOnOneSideOnly", "ab\0"s, "abc", false, false},
                    EqualityCase{"DifferBeforeTheNul", "ab\0x"s, "ac\0x"s, false, false},
                    EqualityCase{"HighBytesDoNotFoldInThePosixLocale", "\xE9", "\xC9", false,
                                 false}),
    CaseName<EqualityCase>);

struct OrderCase {
    const char* name;
    std::string a;
    std::string b;
    // Both flags false means the two are equivalent: neither sorts before the other, and an
    // ordered container keeps one of them. Both true would contradict a strict ordering.
    bool aBeforeB;
    bool bBeforeA;
};

class ZbStringOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ZbStringOrder, IsLongestFirstThenByBytes) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(c.aBeforeB, Z(c.a) < Z(c.b));
    EXPECT_EQ(c.bBeforeA, Z(c.b) < Z(c.a));
}

// The longer text comes first whatever its letters are, so "aaa" precedes "zz" and the empty text
// comes last. At equal length bytes count as unsigned: 'a' is 97 and 0x80 is 128, although
// operator[] hands out the latter as a negative character. Texts that agree up to a shared NUL are
// equivalent, so a set would drop the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringOrder,
    testing::Values(OrderCase{"LongerBeforeShorter", "aaa", "zz", true, false},
                    OrderCase{"SameLengthByBytes", "abc", "abd", true, false},
                    OrderCase{"BytesCompareUnsigned", "a", "\x80", true, false},
                    OrderCase{"UpperBeforeLower", "B", "a", true, false},
                    OrderCase{"EmptyAfterEveryText", "\x01", "", true, false},
                    OrderCase{"TwoEmptiesAreEquivalent", "", "", false, false},
                    OrderCase{"EqualTextsAreEquivalent", "abc", "abc", false, false},
                    OrderCase{"SharedNulIsEquivalent", "a\0b"s, "a\0c"s, false, false}),
    CaseName<OrderCase>);

TEST(ZbString, SortedContainersHoldTheLongestKeyFirst) {
    std::set<ZbString> keys;
    for (const char* key : {"b", "aa", "", "a", "ccc", "ab", "b"})
        keys.insert(ZbString(key, ZbString::maxLen));
    std::vector<std::string> order;
    for (const ZbString& key : keys)
        order.push_back(Text(key));
    // Seven keys go in and six come out, since the second "b" is equivalent to the first. Within
    // one length the order is by bytes, and the empty key closes the list.
    EXPECT_EQ((std::vector<std::string>{"ccc", "aa", "ab", "a", "b", ""}), order);
}

struct AffixCase {
    const char* name;
    std::string text;
    std::string argument;
    bool startsWith;
    bool endsWith;
    bool contains;
    bool containsIgnoreCase;
};

class ZbStringAffix : public testing::TestWithParam<AffixCase> {};

TEST_P(ZbStringAffix, StartsEndsAndContains) {
    const AffixCase& c = GetParam();
    const ZbString text = Z(c.text), argument = Z(c.argument);
    EXPECT_EQ(c.startsWith, text.StartsWith(argument));
    EXPECT_EQ(c.endsWith, text.EndsWith(argument));
    EXPECT_EQ(c.contains, text.Contains(argument));
    EXPECT_EQ(c.containsIgnoreCase, text.ContainsIgnoreCase(argument));
}

// The empty argument is not treated alike everywhere: a text starts with it but does not end with
// it, and contains it only if the text itself has characters. In the last row the argument is as
// long as the text, so the suffix is compared from index 0 and passes at the shared NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringAffix,
    testing::Values(AffixCase{"EmptyArgument", "abc", "", true, false, true, true},
                    AffixCase{"EmptyArgumentOnEmptyText", "", "", true, false, false, false},
                    AffixCase{"TextOnEmptyText", "", "a", false, false, false, false},
                    AffixCase{"Prefix", "abc", "ab", true, false, true, true},
                    AffixCase{"Suffix", "abc", "bc", false, true, true, true},
                    AffixCase{"Middle", "abcd", "bc", false, false, true, true},
                    AffixCase{"Whole", "abc", "abc", true, true, true, true},
                    AffixCase{"LongerThanText", "bc", "abc", false, false, false, false},
                    AffixCase{"CaseDiffers", "abc", "AB", false, false, false, true},
                    AffixCase{"SharedNul", "a\0x"s, "a\0y"s, true, true, true, true}),
    CaseName<AffixCase>);

// ---- Search ------------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    std::string text;
    std::string pattern;
    // Applies to the two forward searches. The backward ones take no start and look through the
    // whole text.
    size_t start;
    size_t indexOf;
    size_t indexOfIgnoreCase;
    size_t indexLastOf;
    size_t indexLastOfIgnoreCase;
};

class ZbStringSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(ZbStringSearch, FindsAsDefined) {
    const SearchCase& c = GetParam();
    const ZbString text = Z(c.text), pattern = Z(c.pattern);
    EXPECT_EQ(c.indexOf, text.IndexOf(pattern, c.start));
    EXPECT_EQ(c.indexOfIgnoreCase, text.IndexOfIgnoreCase(pattern, c.start));
    EXPECT_EQ(c.indexLastOf, text.IndexLastOf(pattern));
    EXPECT_EQ(c.indexLastOfIgnoreCase, text.IndexLastOfIgnoreCase(pattern));
}

// A forward match needs a start inside the text and room for the full pattern. An empty pattern is
// therefore not found from 3 in "abc", while the backward search reports 3, the length. "ab\0q"
// matches "xab\0yz" at 1, where the NULs meet; in "xab\0" the only place with room for four
// characters is 0, and 'x' fails there. "\0z" in "a\0b\0" gives 1 in both directions, because the
// NUL at 3 has no room after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringSearch,
    testing::Values(SearchCase{"EmptyPatternAtStart", "abc", "", 1, 1, 1, 3, 3},
                    SearchCase{"EmptyPatternAtLastCharacter", "abc", "", 2, 2, 2, 3, 3},
                    SearchCase{"EmptyPatternNotAtTheEnd", "abc", "", 3, npos, npos, 3, 3},
                    SearchCase{"EmptyPatternInEmptyText", "", "", 0, npos, npos, 0, 0},
                    SearchCase{"TextInEmptyText", "", "a", 0, npos, npos, npos, npos},
                    SearchCase{"FirstAndLast", "abcabc", "bc", 0, 1, 1, 4, 4},
                    SearchCase{"FromStart", "abcabc", "bc", 2, 4, 4, 4, 4},
                    SearchCase{"StartPastTheLastCandidate", "abcabc", "bc", 5, npos, npos, 4, 4},
                    SearchCase{"StartFarPastTheEnd", "abcabc", "a", npos, npos, npos, 3, 3},
                    SearchCase{"CaseOnlyMatchesIgnoringCase", "xABcab", "ab", 0, 4, 1, 4, 4},
                    SearchCase{"IgnoreCaseFirstMatchAtZero", "ABcab", "ab", 0, 3, 0, 3, 3},
                    SearchCase{"WholeText", "abc", "abc", 0, 0, 0, 0, 0},
                    SearchCase{"PatternLongerThanText", "ab", "abc", 0, npos, npos, npos, npos},
                    SearchCase{"NulInPatternMatchesUpToTheSharedNul", "xab\0yz"s, "ab\0q"s, 0, 1, 1,
                               1, 1},
                    SearchCase{"NulInPatternStillNeedsRoomForAllOfIt", "xab\0"s, "ab\0q"s, 0, npos,
                               npos, npos, npos},
                    SearchCase{"NulInTextAloneIsADifference", "ab\0abc"s, "abc", 0, 3, 3, 3, 3},
                    SearchCase{"LeadingNulPattern", "a\0b\0"s, "\0z"s, 0, 1, 1, 1, 1},
                    SearchCase{"HighBytesDoNotFold", "\xE9t\xC9", "\xC9", 0, 2, 2, 2, 2}),
    CaseName<SearchCase>);

// ---- New strings -------------------------------------------------------------------------

struct SubstrCase {
    const char* name;
    size_t start;
    size_t count;
    std::string expected;
};

class ZbStringSubstr : public testing::TestWithParam<SubstrCase> {};

TEST_P(ZbStringSubstr, TakesWhatLiesInsideTheText) {
    const SubstrCase& c = GetParam();
    // Six characters, with the NUL at index 2. Substr has to cut by position and must not take
    // that NUL for the end.
    const ZbString text = Z("he\0llo"s);
    const ZbString part = text.Substr(c.start, c.count);
    ExpectWellFormed(part);
    EXPECT_EQ(c.expected, Text(part));
}

// The count is limited by what remains after the start: from 3, three characters are left, so 3,
// 100 and npos all give "llo". Adding start and count first would wrap around for npos. A start at
// or past the end gives an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, ZbStringSubstr,
                         testing::Values(SubstrCase{"Whole", 0, npos, "he\0llo"s},
                                         SubstrCase{"Middle", 1, 3, "e\0l"s},
                                         SubstrCase{"RestWithMaxLen", 3, npos, "llo"},
                                         SubstrCase{"RestWithLargeCount", 3, 100, "llo"},
                                         SubstrCase{"ExactRest", 3, 3, "llo"},
                                         SubstrCase{"ZeroCount", 2, 0, ""},
                                         SubstrCase{"StartAtTheEnd", 6, 1, ""},
                                         SubstrCase{"StartPastTheEnd", 7, npos, ""},
                                         SubstrCase{"StartFarPastTheEnd", npos, npos, ""}),
                         CaseName<SubstrCase>);

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string replaced;
    // Kept beside `replaced` because one row serves both methods, and the two results part
    // wherever the letters of text and pattern differ in case.
    std::string replacedIgnoringCase;
};

// Each case on each kernel: the scalar one does the whole of these short texts, the vector
// kernels hand them over at once.
class ZbStringReplace : public OnStringKernel<std::tuple<StringKernel, ReplaceCase>> {};

TEST_P(ZbStringReplace, ReplacesLeftToRightWithoutLookingBack) {
    const ReplaceCase& c = std::get<1>(GetParam());
    const ZbString text = Z(c.text);
    const ZbString replaced = text.Replace(Z(c.pattern), Z(c.replacement));
    const ZbString replacedIgnoringCase = text.ReplaceIgnoreCase(Z(c.pattern), Z(c.replacement));
    ExpectWellFormed(replaced);
    ExpectWellFormed(replacedIgnoringCase);
    EXPECT_EQ(c.replaced, Text(replaced));
    EXPECT_EQ(c.replacedIgnoringCase, Text(replacedIgnoringCase));
    // The result must be a new string; the text searched still reads as before both calls.
    EXPECT_EQ(c.text, Text(text));
}

// An occurrence takes away the pattern's full length, even behind a shared NUL: "x\0q" matches
// "x\0y" at 0, so the 'y' goes too and "-X\0z" remains. Ignoring case, "X\0z" matches as well and
// the result is "--". Where nothing remains, as for "abAB" without "ab" in either case, the result
// has no buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringReplace,
    testing::Combine(
        zb::test::EveryStringKernel(),
        testing::Values(ReplaceCase{"SeamIsNotLookedAtAgain", "a///b", "//", "/", "a//b", "a//b"},
                        ReplaceCase{"ReplacementHoldingThePatternIsNotExpanded", "aXa", "a", "aa",
                                    "aaXaa", "aaXaa"},
                        ReplaceCase{"NonOverlappingFromTheLeft", "aaa", "aa", "b", "ba", "ba"},
                        ReplaceCase{"Growing", "a.b.c", ".", "::", "a::b::c", "a::b::c"},
                        ReplaceCase{"AtBothEnds", "xax", "x", "yy", "yyayy", "yyayy"},
                        ReplaceCase{"RemovingEverythingLeavesNoBuffer", "abAB", "ab", "", "AB", ""},
                        ReplaceCase{"IgnoringCaseInsertsTheReplacementUnchanged", "xAbxaB", "ab",
                                    "Ab", "xAbxaB", "xAbxAb"},
                        ReplaceCase{"EmptyPatternGivesACopy", "abc", "", "x", "abc", "abc"},
                        ReplaceCase{"EmptyText", "", "a", "b", "", ""},
                        ReplaceCase{"PatternLongerThanText", "ab", "abc", "x", "ab", "ab"},
                        ReplaceCase{"NulPatternFollowsTheSharedNulRule", "x\0yX\0z"s, "x\0q"s, "-",
                                    "-X\0z"s, "--"})),
    KernelCaseName<ReplaceCase>);

// Replace builds its result in one pass into a buffer that grows (a replacement longer than the
// pattern) or is the text's size less one occurrence (a shorter one) and keeps at most the
// result's length again as spare room. Texts long enough for the block moves of the short
// pieces, the vector moves of the long runs and several growths, against the definition: the
// whole text rebuilt at each occurrence, the search going on after the inserted replacement.
std::string LiteralReplace(std::string text, const std::string& pattern,
                           const std::string& replacement, bool ignoringCase) {
    // Captures `text` by reference, so after each replacement it searches the rebuilt text. The
    // comparison of sizes stands behind p < text.size(), which keeps the subtraction from wrapping
    // and the compare functions inside the text.
    const auto indexOf = [&](size_t start) {
        for (size_t p = start; p < text.size() && pattern.size() <= text.size() - p; ++p) {
            const char* at = text.data() + p;
            if ((ignoringCase ? strncasecmp(at, pattern.data(), pattern.size())
                              : std::strncmp(at, pattern.data(), pattern.size())) == 0)
                return p;
        }
        return std::string::npos;
    };
    // Going on at p + replacement.size() keeps an inserted replacement from being searched, so "a"
    // to "aa" comes to an end. The pattern must not be empty: it would match again right after
    // each insertion, and the loop would not finish.
    for (size_t p = indexOf(0); p != std::string::npos; p = indexOf(p + replacement.size()))
        text = text.substr(0, p) + replacement + text.substr(p + pattern.size());
    return text;
}

std::string Repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Runs of 50 to 149 characters between occurrences: every length about the 64 bytes from which
// runs are moved in vector blocks, at every offset of the result against the text.
std::string RunsOfEveryLength(const std::string& separator) {
    std::string text;
    // Neighbouring runs use different letters, so a block copied from the wrong place shows up as
    // a wrong character and not just as a wrong length.
    for (size_t k = 0; k < 100; ++k)
        text += std::string(50 + k, static_cast<char>('a' + k % 26)) + separator;
    return text;
}

// Runs of 180 to 329 characters, each followed by `piece`: long enough for the vector kernels to
// skip whole spans between the pieces, and a piece at every offset of those spans.
std::string LongRunsBefore(const std::string& piece) {
    std::string text;
    for (size_t k = 0; k < 150; ++k)
        text += std::string(180 + k, 'q') + piece;
    return text;
}

// Holds no expected text, because LiteralReplace works it out for both case modes. That function
// needs a pattern of at least one character, and so does a new row.
struct OnePassCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
};

class ZbStringReplaceInOnePass : public OnStringKernel<std::tuple<StringKernel, OnePassCase>> {};

TEST_P(ZbStringReplaceInOnePass, GivesTheDefinitionsTextWithBoundedSpareRoom) {
    const OnePassCase& c = std::get<1>(GetParam());
    const ZbString text = Z(c.text);
    // Both modes use the same text, so a row may match in one mode and find nothing in the other;
    // the unchanged copy then has to meet the size limit too.
    for (bool ignoringCase : {false, true}) {
        ZbString replaced = ignoringCase ? text.ReplaceIgnoreCase(Z(c.pattern), Z(c.replacement))
                                         : text.Replace(Z(c.pattern), Z(c.replacement));
        ExpectWellFormed(replaced);
        ASSERT_EQ(LiteralReplace(c.text, c.pattern, c.replacement, ignoringCase), Text(replaced))
            << (ignoringCase ? "ReplaceIgnoreCase" : "Replace");
        // At most the length again, plus the allocator's rounding.
        if (replaced.Data() != nullptr) {
            // malloc_usable_size reports what the allocator really set aside and needs the start
            // of a block from malloc. For "SmallResultOfALargeText" 40001 characters shrink to
            // "z", and the limit is 2 * 2 + 32 = 36 bytes, so a buffer still sized for the text
            // would fail. An empty result has no block to measure.
            EXPECT_LE(malloc_usable_size(replaced.Data()), 2 * (replaced.Size() + 1) + 32)
                << replaced.Size();
        }
    }
}

// The rows vary how far the result moves against the text. "GrowingAcrossManyCapacities" turns 900
// characters into 2700, because each of 300 slashes becomes seven characters; a first buffer of
// about the text's size cannot hold that. "CaseDecidesWhichOccurrencesGo" replaces one of its two
// paths in the case-sensitive mode and both in the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringReplaceInOnePass,
    testing::Combine(
        zb::test::EveryStringKernel(),
        testing::Values(
            OnePassCase{"GrowingAcrossManyCapacities", Repeated("ab/", 300), "/", "<slash>"},
            OnePassCase{"GrowingBySparseOccurrences",
                        std::string(3000, 'a') + "//" + std::string(2000, 'b') + "//", "//",
                        "////"},
            OnePassCase{"ReplacementLongerThanABlock", Repeated("x/", 200), "/",
                        std::string(40, 'R')},
            OnePassCase{"MatchAtTheVeryEnd", std::string(100, 'a') + "//", "//", "/"},
            OnePassCase{"GrowingMatchAtTheVeryEnd", std::string(100, 'a') + "/", "/", "[/]"},
            OnePassCase{"MatchAtTheStartBeforeALongRun", "//" + std::string(300, 'b'), "//", "/"},
            OnePassCase{"RunsOfEveryLengthShrinking", RunsOfEveryLength("##"), "##", "#"},
            OnePassCase{"RunsOfEveryLengthGrowing", RunsOfEveryLength("#"), "#", "###"},
            OnePassCase{"EmptyReplacementOfDenseOccurrences", Repeated("ab", 500) + "c", "ab", ""},
            OnePassCase{"SmallResultOfALargeText", Repeated("xy", 20000) + "z", "xy", ""},
            // Folded, the only character that folds alone lies 26 characters in: a span that
            // holds it may begin inside the occurrence.
            OnePassCase{"AnchorDeepInThePatternAfterLongRuns",
                        LongRunsBefore("abcdefghijklmnopqrstuvwxyz/xyz"),
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ/XYZ", "<>"},
            OnePassCase{"CaseDecidesWhichOccurrencesGo",
                        std::string(5000, 'q') + "Resources/Fonts/" + std::string(7000, 'q') +
                            "resources/fonts/" + std::string(70, 'q'),
                        "Resources/Fonts/", "Fonts/"})),
    KernelCaseName<OnePassCase>);

struct ReplaceCharsCase {
    const char* name;
    std::string text;
    std::string set;
    // NUL as the replacement means "change nothing", so the method cannot be used to write NULs
    // into a text.
    char replacement;
    std::string expected;
};

class ZbStringReplaceChars : public testing::TestWithParam<ReplaceCharsCase> {};

TEST_P(ZbStringReplaceChars, ReplacesEachCharacterOfTheSet) {
    const ReplaceCharsCase& c = GetParam();
    const ZbString result = Z(c.text).ReplaceChars(Z(c.set), c.replacement);
    ExpectWellFormed(result);
    EXPECT_EQ(c.expected, Text(result));
}

// Here a NUL in text or set is an ordinary character: the set "\0" has one member and turns "a\0b"
// into "a-b". The high bytes are negative as signed characters, so a lookup by character value has
// to go through unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringReplaceChars,
    testing::Values(ReplaceCharsCase{"EverySetMember", "a/b\\c/", "/\\", '_', "a_b_c_"},
                    ReplaceCharsCase{"NulReplacementGivesACopy", "a/b", "/", '\0', "a/b"},
                    ReplaceCharsCase{"EmptySetGivesACopy", "a/b", "", '_', "a/b"},
                    ReplaceCharsCase{"EmptyText", "", "/", '_', ""},
                    ReplaceCharsCase{"HighBytes", "\xE9x\xFF", "\xFF\xE9", '?', "?x?"},
                    ReplaceCharsCase{"NulsOfTextAndSet", "a\0b"s, "\0"s, '-', "a-b"}),
    CaseName<ReplaceCharsCase>);

TEST(ZbString, CaseMappingChangesOnlyAsciiLettersInThePosixLocale) {
    std::string every;
    // The byte 0 comes first, so a mapping that stopped at a NUL would leave all the letters
    // behind it unchanged.
    for (int byte = 0; byte < 256; ++byte)
        every.push_back(static_cast<char>(byte));
    const std::string lower = Text(Z(every).ToLower());
    const std::string upper = Text(Z(every).ToUpper());
    // The loop below indexes both results up to 255, so their lengths must be certain before it
    // starts.
    ASSERT_EQ(256u, lower.size());
    ASSERT_EQ(256u, upper.size());
    for (int byte = 0; byte < 256; ++byte) {
        // The ranges are written out instead of asking isupper, which keeps the expectation
        // independent of the locale. In ASCII the two cases lie 32 apart: 'A' is 65 and 'a' is 97.
        const bool isUpper = byte >= 'A' && byte <= 'Z';
        const bool isLower = byte >= 'a' && byte <= 'z';
        const size_t at = static_cast<size_t>(byte);
        EXPECT_EQ(static_cast<char>(isUpper ? byte + 32 : byte), lower[at]) << byte;
        EXPECT_EQ(static_cast<char>(isLower ? byte - 32 : byte), upper[at]) << byte;
    }
    EXPECT_EQ(nullptr, ZbString().ToUpper().Data());
}

// ---- The fast paths against the definitions ------------------------------------------------

using Compare = int (*)(const char*, const char*, size_t);

// The definitions, literally: every candidate compared with strncmp / strncasecmp.
bool MatchesAt(const std::string& text, size_t p, const std::string& pattern, Compare compare) {
    // The caller makes sure that p + pattern.size() stays within the text. An empty pattern
    // matches wherever the caller asks, so the limits on it lie in the two search functions.
    return pattern.empty() || compare(text.data() + p, pattern.data(), pattern.size()) == 0;
}

size_t ReferenceIndexOf(const std::string& text, const std::string& pattern, size_t start,
                        Compare compare) {
    const size_t n = text.size(), m = pattern.size();
    // The order of the tests counts: m > n must be ruled out before n - m is formed, or the
    // unsigned difference would wrap. The first test also rejects an empty pattern at the very
    // end, for example start 3 in "abc".
    if (start >= n || m > n || start > n - m)
        return npos;
    for (size_t p = start; p <= n - m; ++p) {
        if (MatchesAt(text, p, pattern, compare))
            return p;
    }
    return npos;
}

size_t ReferenceIndexLastOf(const std::string& text, const std::string& pattern, Compare compare) {
    const size_t n = text.size(), m = pattern.size();
    if (m > n)
        return npos;
    // Counts down with an unsigned index: p is tested and then lowered before the body runs. For n
    // = 6 and m = 2 it begins at 5, the body sees 4 down to 0, and the loop ends without an index
    // below zero. With an empty pattern the first candidate is n itself.
    for (size_t p = n - m + 1; p-- > 0;) {
        if (MatchesAt(text, p, pattern, compare))
            return p;
    }
    return npos;
}

// Rebuilds the whole text at each occurrence and searches on after the inserted replacement.
std::string ReferenceReplace(const std::string& text, const std::string& pattern,
                             const std::string& replacement, Compare compare) {
    std::string result = text;
    size_t p = ReferenceIndexOf(result, pattern, 0, compare);
    // "Not found" is larger than any real size, so it ends the loop, as does a replacement that
    // reaches the end of the text. For "a///b" with "//" to "/" the match at 1 gives "a//b", and
    // the search from 2 finds a single slash and stops.
    while (p < result.size()) {
        result = result.substr(0, p) + replacement + result.substr(p + pattern.size());
        p = ReferenceIndexOf(result, pattern, p + replacement.size(), compare);
    }
    return result;
}

// strncmp compares bytes as unsigned and stops at a NUL found on both sides, so the expected
// results take the shared-NUL rule straight from the C library.
int CaseSensitive(const char* a, const char* b, size_t n) {
    return std::strncmp(a, b, n);
}
int CaseInsensitive(const char* a, const char* b, size_t n) {
    return strncasecmp(a, b, n);
}

// Compares both forward searches, both backward searches and both replacements for one set of
// inputs. A failed assertion leaves this function alone, so callers in a loop ask
// HasFatalFailure() and return, or one fault would be reported for thousands of rounds.
void ExpectSameAsDefinitions(const std::string& text, const std::string& pattern,
                             const std::string& replacement, size_t start) {
    const ZbString zText = Z(text), zPattern = Z(pattern), zReplacement = Z(replacement);
    // PrintToString writes unprintable characters as escapes, so a NUL in the failing text or
    // pattern stays visible in the message.
    SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(pattern) + " / " +
                 std::to_string(start));
    ASSERT_EQ(ReferenceIndexOf(text, pattern, start, CaseSensitive),
              zText.IndexOf(zPattern, start));
    ASSERT_EQ(ReferenceIndexOf(text, pattern, start, CaseInsensitive),
              zText.IndexOfIgnoreCase(zPattern, start));
    ASSERT_EQ(ReferenceIndexLastOf(text, pattern, CaseSensitive), zText.IndexLastOf(zPattern));
    ASSERT_EQ(ReferenceIndexLastOf(text, pattern, CaseInsensitive),
              zText.IndexLastOfIgnoreCase(zPattern));
    if (pattern.empty())
        return; // the definition never ends; Replace gives a copy (tested above)
    ASSERT_EQ(ReferenceReplace(text, pattern, replacement, CaseSensitive),
              Text(zText.Replace(zPattern, zReplacement)));
    ASSERT_EQ(ReferenceReplace(text, pattern, replacement, CaseInsensitive),
              Text(zText.ReplaceIgnoreCase(zPattern, zReplacement)));
}

std::string RandomText(std::mt19937& random, size_t length, const std::string& alphabet) {
    // The alphabet must not be empty, or size() - 1 would wrap. A character listed twice is drawn
    // twice as often: "//a" gives about two slashes for each letter.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(alphabet[pick(random)]);
    return text;
}

// The searches and the replacements against the definitions, the replacements on each kernel.
class ZbStringFastPaths : public OnStringKernel<StringKernel> {};

TEST_P(ZbStringFastPaths, EqualTheDefinitionsOnShortTextsWithNulsAndMixedCase) {
    // The fixed seed makes a failing round come back on the next run and gives the kernels the
    // same inputs.
    std::mt19937 random(20240611);
    const std::string alphabet = "aAb\0/"s;
    // The ranges overlap on purpose of coverage: a pattern may be empty or longer than its text,
    // and both texts may be empty.
    std::uniform_int_distribution<size_t> textLength(0, 16), patternLength(0, 4);
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomText(random, textLength(random), alphabet);
        const std::string pattern = RandomText(random, patternLength(random), alphabet);
        const std::string replacement = RandomText(random, patternLength(random), alphabet);
        // Reaches one past the length, so starts at the end and beyond it are drawn along with
        // those inside.
        const size_t start = std::uniform_int_distribution<size_t>(0, text.size() + 1)(random);
        ExpectSameAsDefinitions(text, pattern, replacement, start);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(ZbStringFastPaths, ReplaceEqualsTheDefinitionWithShortPatternsOccurringDensely) {
    // Short patterns many times in long texts, replacements shorter and longer than a copied
    // block; slashes and NULs fold alone, letters do not. Runs of one letter make candidates
    // that fail after several equal characters, again and again.
    std::mt19937 random(13);
    const std::string alphabets[] = {"aA/\0b"s, "aaaaaaaab"s, "//a"s};
    for (int round = 0; round < 300; ++round) {
        const std::string& alphabet = alphabets[round % 3];
        const size_t n = std::uniform_int_distribution<size_t>(200, 1500)(random);
        const std::string text = RandomText(random, n, alphabet);
        const std::string pattern =
            RandomText(random, std::uniform_int_distribution<size_t>(1, 16)(random), alphabet);
        const std::string replacement =
            RandomText(random, std::uniform_int_distribution<size_t>(0, 40)(random), "xY/"s);
        ExpectSameAsDefinitions(text, pattern, replacement, 0);
        if (HasFatalFailure())
            return;
    }
    // In a long stretch of one letter, the two patterns with a 'b' fail over and over before they
    // fit at the single 'b', while the pattern without it matches back to back, also behind that
    // 'b'.
    for (const char* pattern : {"aaaaaaab", "aaaaaaba", "aaaaaaaa"})
        ExpectSameAsDefinitions(std::string(5000, 'a') + "b" + std::string(300, 'a'), pattern, "-",
                                0);
}

TEST_P(ZbStringFastPaths, EqualTheDefinitionsOnLongTextsAndPatterns) {
    // Patterns cut from the text, sometimes with one character changed, find long matches and
    // near misses; lengths cover the searcher's short, middle and long-pattern strategies.
    std::mt19937 random(7);
    const std::string alphabet = "abAB\0"s;
    for (int round = 0; round < 400; ++round) {
        const size_t n = std::uniform_int_distribution<size_t>(1, 1200)(random);
        // Odd rounds draw from all five characters, NUL and both cases included; even rounds use
        // just 'a' and 'b', where long partial matches are more frequent and case makes no
        // difference.
        const std::string text = RandomText(random, n, alphabet.substr(0, round % 2 ? 5 : 2));
        // The pattern is no longer than the text, which keeps n - m below from wrapping and makes
        // sure there is a place to cut it from.
        const size_t m = std::uniform_int_distribution<size_t>(1, std::min<size_t>(n, 300))(random);
        const size_t from = std::uniform_int_distribution<size_t>(0, n - m)(random);
        std::string pattern = text.substr(from, m);
        // Flipping bit 0x20 turns 'a' into 'A' and back, so the changed pattern still matches its
        // origin when case is ignored but not otherwise. A NUL becomes a space, which matches in
        // neither mode.
        if (round % 3 == 0)
            pattern[std::uniform_int_distribution<size_t>(0, m - 1)(random)] ^= 0x20;
        const size_t start = std::uniform_int_distribution<size_t>(0, n)(random);
        ExpectSameAsDefinitions(text, pattern, "/", start);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(ZbStringFastPaths, ReplaceEqualsTheDefinitionAtEveryPlaceOfTheBlocks) {
    // Gaps of every length from none to past a block of 64 characters put occurrences at every
    // offset of the vector kernels' blocks and into the last characters, which they hand to the
    // scalar kernel. Near misses pass the first and the last character and fail between them;
    // letters fold with another, slashes alone. Keys of up to and beyond a vector and a block are
    // compared in one vector, in several and character by character; replacements of every size
    // about a vector make the result shrink, stay and grow in the middle of a block.
    std::mt19937 random(5);
    for (const size_t m : {1u, 2u, 3u, 9u, 16u, 17u, 33u, 64u, 65u, 70u}) {
        for (const size_t r : {0u, 1u, 2u, 15u, 33u, 70u}) {
            // Odd lengths use letters alone, even ones may hold a slash, which has no other case
            // to fold with.
            std::string pattern = RandomText(random, m, m % 2 ? "ab"s : "a/B"s);
            std::string nearMiss = pattern;
            // The middle character becomes one that no pattern here contains. Below three
            // characters the middle would be the first or last one, so the piece stays equal to
            // the pattern; at m = 3 index 1 is changed.
            if (m >= 3)
                nearMiss[m / 2] = 'q';
            std::string caseFlipped = pattern;
            // Swaps the case of each letter and leaves slashes alone, so this piece matches when
            // case is ignored. The cast to unsigned char is required by isupper and islower, which
            // do not accept negative values other than EOF.
            for (char& c : caseFlipped)
                c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))   ? c + 32
                                      : std::islower(static_cast<unsigned char>(c)) ? c - 32
                                                                                    : c);
            const std::string* const pieces[] = {&pattern, &nearMiss, &caseFlipped};
            std::string text;
            // The gap lengths run 0, 13, 26, 39, 52, 65, 3 and so on; 13 and 75 have no common
            // factor, so none repeats within 75 pieces. The filler letters occur in no pattern, so
            // the matches come from the pieces and not from the gaps.
            for (size_t k = 0; text.size() < 2500; ++k)
                text += RandomText(random, (k * 13) % 75, "xy"s) + *pieces[k % 3];
            ExpectSameAsDefinitions(text, pattern, RandomText(random, r, "xY/"s), 0);
            if (HasFatalFailure())
                return;
        }
    }
}

// The parameter is the bare kernel here, not a tuple, so the test names come from KernelName;
// KernelCaseName needs a case to go with the kernel.
INSTANTIATE_TEST_SUITE_P(Kernels, ZbStringFastPaths, zb::test::EveryStringKernel(),
                         zb::test::KernelName);

} // namespace
