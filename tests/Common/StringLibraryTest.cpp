/*
 * Checks that trimming strips space, tab, carriage return and line feed from both ends of a text
 * and nothing else. A table of cases runs through ZbString::Trim, and each result must agree with
 * the StringLibrary::Trim template. WideText then puts the same template to work on wchar_t, where
 * comparing low bytes alone would trim too much.
 */
#include "Common/StringLibrary.h"
#include "Common/ZbString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct TrimCase {
    const char* name;
    std::string text;
    std::string expected;
};

class ZbStringTrim : public testing::TestWithParam<TrimCase> {};

TEST_P(ZbStringTrim, RemovesTheFourBlanksAtBothEnds) {
    const TrimCase& c = GetParam();
    const ZbString text(c.text.data(), c.text.size());
    const ZbString trimmed = text.Trim();
    // An empty result has a null Data(), and std::string must not be built from a null pointer, so
    // that case is mapped to an empty string by hand.
    EXPECT_EQ(c.expected, trimmed.Data() != nullptr ? std::string(trimmed.Data(), trimmed.Size())
                                                    : std::string());
    EXPECT_EQ(trimmed.Size() == 0, trimmed.Data() == nullptr);
    EXPECT_TRUE(StringLibrary::Trim(text).Equals(trimmed));
}

// The NulStays row needs the s suffix: a plain literal would become a std::string that ends before
// its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZbStringTrim,
    testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"NothingToTrim", "a b", "a b"},
                    TrimCase{"EveryBlankAtBothEnds", "\t\n\r a b \r\n\t", "a b"},
                    TrimCase{"LeadingOnly", "  ab", "ab"}, TrimCase{"TrailingOnly", "ab\n", "ab"},
                    TrimCase{"BlanksOnlyTrimToEmpty", " \t\r\n ", ""},
                    TrimCase{"OneBlank", " ", ""}, TrimCase{"OneCharacter", " x ", "x"},
                    TrimCase{"VerticalTabAndFormFeedStay", "\v\fa\f\v", "\v\fa\f\v"},
                    TrimCase{"NulStays", "\0 a \0"s, "\0 a \0"s},
                    TrimCase{"HighBytesStay", "\xA0\x89 a \x89\xA0", "\xA0\x89 a \x89\xA0"}),
    [](const testing::TestParamInfo<TrimCase>& row) { return std::string(row.param.name); });

// The smallest wide string that Trim accepts: the members the template may use, nothing else.
class WideText {
public:
    WideText() = default;
    WideText(const wchar_t* text, size_t length) : characters(text, text + length) {}
    size_t Size() const { return characters.size(); }
    const wchar_t* Data() const { return characters.empty() ? nullptr : characters.data(); }
    WideText Substr(size_t start, size_t count) const {
        // Tested before the subtraction below, because Size() - start would wrap round for a start
        // past the end.
        if (start >= Size())
            return WideText();
        return WideText(characters.data() + start, std::min(count, Size() - start));
    }
    std::wstring Text() const { return std::wstring(characters.begin(), characters.end()); }

private:
    std::vector<wchar_t> characters;
};

TEST(StringLibraryTrim, ComparesWideCharactersAtTheirFullWidth) {
    // 0x109, 0x120 and 0xFFFFFF20 end in a blank's low byte but are not blanks.
    const std::wstring text = L" \t\x109\x120"s + static_cast<wchar_t>(0xFFFFFF20) + L"x\r\n";
    const WideText trimmed = StringLibrary::Trim(WideText(text.data(), text.size()));
    // Two blanks lead and two trail, so the four characters from index 2 remain: 0x109, 0x120,
    // 0xFFFFFF20 and x.
    EXPECT_EQ(text.substr(2, 4), trimmed.Text());
    EXPECT_EQ(nullptr, StringLibrary::Trim(WideText(L" \n", 2)).Data());
}

} // namespace
