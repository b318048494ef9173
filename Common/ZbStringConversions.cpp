// The byte string's conversions: numbers, GUID text, formatted text, UTF-8, Core Foundation
// strings, and the conversions between byte and wide text.
#include "Common/ZbString.h"

#include "Common/StringAlgorithms.h"
#include "Common/StringStorage.h"
#include "Common/ZbUnicodeString.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kGuidFormat[] = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
constexpr size_t kGuidTextLength = 36;

} // namespace

const GUID& GetNullGuid() {
    static const GUID nullGuid = {};
    return nullGuid;
}

int ZbString::GetLong(int defaultValue) const {
    if (IsEmpty())
        return defaultValue;
    long value = 0;
    if (std::sscanf(ConstData(), "%ld", &value) > 0)
        return static_cast<int>(static_cast<uint32_t>(value));
    return defaultValue;
}

unsigned int ZbString::GetULong(unsigned int defaultValue) const {
    if (IsEmpty())
        return defaultValue;
    unsigned int value = 0;
    if (std::sscanf(ConstData(), "%ud", &value) > 0)
        return value;
    return defaultValue;
}

double ZbString::GetDouble(double defaultValue) const {
    if (IsEmpty())
        return defaultValue;
    double value = defaultValue;
    std::sscanf(ConstData(), "%lf", &value);
    return value;
}

GUID ZbString::GetGUID(bool* success) const {
    GUID result = GetNullGuid();
    bool parsed = false;
    if (IsSet()) {
        unsigned int v[11] = {};
        if (std::sscanf(ConstData(), kGuidFormat, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                        &v[7], &v[8], &v[9], &v[10]) == 11) {
            result.Data1 = v[0];
            result.Data2 = static_cast<uint16_t>(v[1]);
            result.Data3 = static_cast<uint16_t>(v[2]);
            for (int i = 0; i < 8; ++i)
                result.Data4[i] = static_cast<uint8_t>(v[3 + i]);
            parsed = true;
        }
    }
    if (success != nullptr)
        *success = parsed;
    return result;
}

ZbString ZbString::ToUTF8() const {
    ZbString copy;
    copy.init(Data(), Size());
    return copy;
}

CFStringRef ZbString::CreateCFString() const {
    return CFStringCreateWithCString(kCFAllocatorDefault, ConstData(), kCFStringEncodingUTF8);
}

ZbString& ZbString::FromDword(unsigned int value) {
    char text[30] = {};
    std::snprintf(text, sizeof text, "%u", value);
    init(text, std::strlen(text));
    return *this;
}

ZbString& ZbString::FromInt(int value) {
    char text[30] = {};
    std::snprintf(text, sizeof text, "%d", value);
    init(text, std::strlen(text));
    return *this;
}

ZbString& ZbString::FromDouble(double value) {
    char text[30] = {};
    const int needed = std::snprintf(text, sizeof text, "%f", value);
    if (needed < 0) {
        Clear();
        return *this;
    }
    if (static_cast<size_t>(needed) < sizeof text) {
        init(text, std::strlen(text));
        return *this;
    }
    // Fixed notation of magnitudes from 1e21 upwards takes more than the 29 characters that
    // the number buffer holds: the text is formatted again into a buffer of its own size, so
    // the receiver always holds the whole number.
    char* whole = StringLibrary::Detail::AllocateText<char>(static_cast<size_t>(needed));
    if (whole == nullptr) {
        Clear();
        return *this;
    }
    std::snprintf(whole, static_cast<size_t>(needed) + 1, "%f", value);
    init(whole, static_cast<size_t>(needed));
    delete[] whole;
    return *this;
}

ZbString& ZbString::FromGUID(const GUID& guid) {
    char text[64] = {};
    std::snprintf(
        text, sizeof text, kGuidFormat, static_cast<uint32_t>(guid.Data1),
        static_cast<unsigned int>(guid.Data2), static_cast<unsigned int>(guid.Data3),
        static_cast<unsigned int>(guid.Data4[0]), static_cast<unsigned int>(guid.Data4[1]),
        static_cast<unsigned int>(guid.Data4[2]), static_cast<unsigned int>(guid.Data4[3]),
        static_cast<unsigned int>(guid.Data4[4]), static_cast<unsigned int>(guid.Data4[5]),
        static_cast<unsigned int>(guid.Data4[6]), static_cast<unsigned int>(guid.Data4[7]));
    init(text, kGuidTextLength);
    return *this;
}

ZbString& ZbString::FromFormat(ZbString format, ...) {
    if (format.IsEmpty()) {
        Clear();
        return *this;
    }
    char text[512] = {};
    va_list arguments;
    va_start(arguments, format);
    // The limit 511 lets at most 510 characters reach the buffer; longer output is cut there.
    // The old text is released only once the formatting is done: an argument may point into it.
    const int written = std::vsnprintf(text, 511, format.ConstData(), arguments);
    va_end(arguments);
    // A failed formatting (an argument that cannot be converted) leaves the receiver empty
    // rather than holding whatever part was written.
    if (written >= 0)
        init(text, std::strlen(text));
    else
        Clear();
    return *this;
}

void ZbString::FromUTF8(const char* text, size_t textLength) {
    if (text == nullptr) {
        Clear();
        return;
    }
    // init copies the bytes before it releases the old text, which `text` may lie in.
    init(text, StringLibrary::Detail::TextStorage<ZbString, char>::LengthOf(text, textLength));
}

ZbString& ZbString::FromCFString(CFStringRef string) {
    Clear();
    if (string == nullptr)
        return *this;
    // The platform's strings keep their UTF-8 text: no scratch copy is needed to read it.
    if (const char* text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
        init(text, std::strlen(text));
        return *this;
    }
    const CFIndex units = CFStringGetLength(string);
    if (units == 0)
        return *this;
    const CFIndex maximum = CFStringGetMaximumSizeForEncoding(units, kCFStringEncodingUTF8);
    if (maximum < 0)
        return *this;
    // The scratch allocation does not throw: like every other allocation of the string, a
    // failure gives an empty string.
    char* utf8 = StringLibrary::Detail::AllocateText<char>(static_cast<size_t>(maximum));
    if (utf8 == nullptr)
        return *this;
    if (CFStringGetCString(string, utf8, maximum + 1, kCFStringEncodingUTF8))
        init(utf8, std::strlen(utf8));
    delete[] utf8;
    return *this;
}

// Conversions between byte and wide text in the current locale.

ZbString::ZbString(const wchar_t* text, size_t textLength) : ZbString() {
    if (text == nullptr)
        return;
    *this = ZbUnicodeString(text, textLength).ToUTF8();
}

ZbUnicodeString ZbString::GetUnicode() const {
    return ZbUnicodeString(ConstData(), maxLen);
}
