// Numbers and GUID text in byte and wide strings: parsing any text agrees with a reference of
// the scanf rule and between the two string classes; formatted values parse back unchanged.
#include "FuzzCheck.h"

#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool IsScanfSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number at the start of NUL-terminated text as scanf's "%ld" and "%u" read it:
// white space, an optional sign, at least one digit. The magnitude is kept up to 2^64 - 1;
// beyond that the platform's scanf saturates as strtol and strtoul do, which `overflow` tells.
struct DecimalNumber {
    bool negative = false;
    uint64_t magnitude = 0;
    bool overflow = false;
};

std::optional<DecimalNumber> ReadDecimal(const char* text) {
    while (IsScanfSpace(*text))
        ++text;
    DecimalNumber number;
    if (*text == '+' || *text == '-')
        number.negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return std::nullopt;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const uint64_t digit = static_cast<uint64_t>(*text - '0');
        if (number.magnitude > (UINT64_MAX - digit) / 10)
            number.overflow = true;
        else
            number.magnitude = number.magnitude * 10 + digit;
    }
    return number;
}

// "%ld" into a 64-bit integer (saturating as strtol), then its low 32 bits as a signed value.
int ReferenceGetLong(const char* text, int defaultValue) {
    const std::optional<DecimalNumber> number = ReadDecimal(text);
    if (!number)
        return defaultValue;
    int64_t value;
    if (number->negative)
        value = number->overflow || number->magnitude > uint64_t{1} << 63
                    ? INT64_MIN
                    : static_cast<int64_t>(0 - number->magnitude);
    else
        value = number->overflow || number->magnitude > INT64_MAX
                    ? INT64_MAX
                    : static_cast<int64_t>(number->magnitude);
    return static_cast<int>(static_cast<uint32_t>(value));
}

// "%u" into an unsigned 32-bit integer: strtoul's 64-bit value (saturated, else negated modulo
// 2^64 for a minus sign), cut to its low 32 bits.
unsigned int ReferenceGetULong(const char* text, unsigned int defaultValue) {
    const std::optional<DecimalNumber> number = ReadDecimal(text);
    if (!number)
        return defaultValue;
    uint64_t value = UINT64_MAX;
    if (!number->overflow)
        value = number->negative ? 0 - number->magnitude : number->magnitude;
    return static_cast<unsigned int>(value);
}

bool SameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The GUID of text that begins with the exact form 8-4-4-4-12 hexadecimal digits; nullopt for
// any other text (which scanf may or may not accept: a sign, "0x" or white space in a group).
std::optional<GUID> StrictGuid(const std::string& text) {
    static const int kGroupLengths[] = {8, 4, 4, 4, 12};
    if (text.size() < 36)
        return std::nullopt;
    std::string digits;
    size_t at = 0;
    for (int group = 0; group < 5; ++group) {
        if (group != 0 && text[at++] != '-')
            return std::nullopt;
        for (int i = 0; i < kGroupLengths[group]; ++i, ++at) {
            if (!std::isxdigit(static_cast<unsigned char>(text[at])))
                return std::nullopt;
            digits += text[at];
        }
    }
    const auto hex = [&digits](size_t from, size_t count) {
        return std::stoul(digits.substr(from, count), nullptr, 16);
    };
    GUID guid = {};
    guid.Data1 = hex(0, 8);
    guid.Data2 = static_cast<uint16_t>(hex(8, 4));
    guid.Data3 = static_cast<uint16_t>(hex(12, 4));
    for (size_t i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<uint8_t>(hex(16 + 2 * i, 2));
    return guid;
}

bool SameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// The text as a wide string, byte for byte (ASCII text reads the same in both classes).
ZbUnicodeString Widened(const std::string& text) {
    std::wstring wide(text.begin(), text.end());
    for (wchar_t& c : wide)
        c = static_cast<wchar_t>(static_cast<unsigned char>(c));
    return ZbUnicodeString(wide.data(), wide.size());
}

bool IsAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

void CheckParsedText(const std::string& text, int longDefault, unsigned int ulongDefault,
                     double doubleDefault) {
    const ZbString string(text.data(), text.size());
    // An empty string is never parsed; otherwise the text counts up to its first NUL.
    const char* parsed = string.ConstData();
    const int expectedLong = text.empty() ? longDefault : ReferenceGetLong(parsed, longDefault);
    const unsigned int expectedULong =
        text.empty() ? ulongDefault : ReferenceGetULong(parsed, ulongDefault);
    ZB_FUZZ_CHECK(string.GetLong(longDefault) == expectedLong);
    ZB_FUZZ_CHECK(string.GetULong(ulongDefault) == expectedULong);
    const double number = string.GetDouble(doubleDefault);

    if (IsAscii(text)) {
        const ZbUnicodeString wide = Widened(text);
        ZB_FUZZ_CHECK(wide.GetLong(longDefault) == expectedLong);
        ZB_FUZZ_CHECK(wide.GetULong(ulongDefault) == expectedULong);
        ZB_FUZZ_CHECK(SameDouble(wide.GetDouble(doubleDefault), number));
    }

    bool success = true;
    const GUID guid = string.GetGUID(&success);
    if (!success)
        ZB_FUZZ_CHECK(SameGuid(guid, GetNullGuid()));
    if (const std::optional<GUID> strict = StrictGuid(std::string(parsed))) {
        ZB_FUZZ_CHECK(success);
        ZB_FUZZ_CHECK(SameGuid(guid, *strict));
    }
    if (!text.empty() && text[0] == '{')
        ZB_FUZZ_CHECK(!success);
}

void CheckFormattedValues(FuzzedDataProvider& input) {
    const int signedValue = input.ConsumeIntegral<int>();
    const unsigned int unsignedValue = input.ConsumeIntegral<unsigned int>();
    ZbString text;
    ZB_FUZZ_CHECK(text.FromInt(signedValue).GetLong(0) == signedValue);
    ZB_FUZZ_CHECK(text.FromDword(unsignedValue).GetULong(0) == unsignedValue);
    ZbUnicodeString wide;
    ZB_FUZZ_CHECK(wide.FromInt(signedValue).GetLong(0) == signedValue);
    ZB_FUZZ_CHECK(wide.FromDword(unsignedValue).GetULong(0) == unsignedValue);

    GUID guid = {};
    guid.Data1 = input.ConsumeIntegral<uint32_t>();
    guid.Data2 = input.ConsumeIntegral<uint16_t>();
    guid.Data3 = input.ConsumeIntegral<uint16_t>();
    for (uint8_t& byte : guid.Data4)
        byte = input.ConsumeIntegral<uint8_t>();
    text.FromGUID(guid);
    ZB_FUZZ_CHECK(text.Size() == 36);
    bool success = false;
    ZB_FUZZ_CHECK(SameGuid(text.GetGUID(&success), guid) && success);
    // Upper-case digits and anything after the last group read the same.
    const std::string suffix = input.ConsumeRandomLengthString(8);
    const ZbString upper = text.ToUpper() + ZbString(suffix.data(), suffix.size());
    ZB_FUZZ_CHECK(SameGuid(upper.GetGUID(&success), guid) && success);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int longDefault = input.ConsumeIntegral<int>();
    const unsigned int ulongDefault = input.ConsumeIntegral<unsigned int>();
    const double doubleDefault = input.ConsumeFloatingPoint<double>();
    const std::string text = input.ConsumeRandomLengthString(256);
    CheckParsedText(text, longDefault, ulongDefault, doubleDefault);
    CheckFormattedValues(input);
    return 0;
}
