#include "Common/ZbUnicodeString.h"

#include "Common/StringAlgorithms.h"
#include "Common/StringLibrary.h"
#include "Common/StringStorage.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace Detail = StringLibrary::Detail;

namespace {

using Storage = Detail::TextStorage<ZbUnicodeString, wchar_t>;

constexpr size_t kConversionFailed = static_cast<size_t>(-1);

bool SameElements(const wchar_t* a, const wchar_t* b, size_t count) {
    return std::wcsncmp(a, b, count) == 0;
}

int CompareElements(const wchar_t* a, const wchar_t* b, size_t count) {
    return std::wcsncmp(a, b, count);
}

using ExactFinder = Detail::ExactFinder<wchar_t>;
using FoldingFinder = Detail::FoldingFinder<wchar_t, Detail::WideCaseFolding>;

constexpr size_t kNoByteLimit = std::numeric_limits<size_t>::max();

// The multibyte form of the text up to its first NUL (at most `count` elements) in the current
// locale, written to `output` when it is not null; the number of bytes, or kConversionFailed
// when any character cannot be encoded, also one beyond the limit. The bytes stop after the last
// whole character within `limit`.
//
// One character at a time, never wcstombs: glibc's conversions drop characters that the
// locale's character set cannot carry but that they take for ignorable (the tag characters
// U+E0000-U+E007F in the "C" locale), its wcstombs(nullptr, ...) measures without them, and a
// conversion into exactly that size then fails an assertion of its own and aborts. A character
// that gives no bytes is one the locale cannot carry.
size_t EncodeMultibyte(const wchar_t* text, size_t count, size_t limit, char* output) {
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    size_t used = 0;
    bool full = false;
    for (size_t i = 0; i < count && text[i] != L'\0'; ++i) {
        const size_t produced = std::wcrtomb(bytes, text[i], &state);
        if (produced == kConversionFailed || produced == 0)
            return kConversionFailed;
        full = full || produced > limit - used;
        if (full)
            continue;
        if (output != nullptr)
            std::memcpy(output + used, bytes, produced);
        used += produced;
    }
    // A stateful encoding ends in its initial shift state (the NUL itself is not kept).
    const size_t reset = std::wcrtomb(bytes, L'\0', &state);
    if (!full && reset != kConversionFailed && reset > 1 && reset - 1 <= limit - used) {
        if (output != nullptr)
            std::memcpy(output + used, bytes, reset - 1);
        used += reset - 1;
    }
    return used;
}

ZbString MultibyteText(const wchar_t* text, size_t count, size_t limit) {
    ZbString result;
    if (count == 0 || text == nullptr)
        return result;
    const size_t needed = EncodeMultibyte(text, count, limit, nullptr);
    if (needed == kConversionFailed || needed == 0)
        return result;
    char* scratch = Detail::AllocateText<char>(needed);
    if (scratch == nullptr)
        return result;
    if (EncodeMultibyte(text, count, needed, scratch) == needed)
        result.init(scratch, needed);
    delete[] scratch;
    return result;
}

// The wide text of the multibyte `text` (NUL-terminated, `size` bytes long) up to its first NUL,
// in the current locale; empty when it holds bytes invalid in the locale's encoding.
ZbUnicodeString WideText(const char* text, size_t size) {
    ZbUnicodeString result;
    if (size == 0)
        return result;
    // The text never yields more wide characters than it has bytes. The scratch allocation
    // does not throw: a failure gives an empty result.
    wchar_t* scratch = Detail::AllocateText<wchar_t>(size);
    if (scratch == nullptr)
        return result;
    // mbstowcs reads up to the first NUL, so an embedded NUL ends the converted text.
    const size_t stored = std::mbstowcs(scratch, text, size);
    if (stored != kConversionFailed && stored != 0)
        result.init(scratch, stored);
    delete[] scratch;
    return result;
}

bool IsScalarValue(wchar_t element) {
    const int32_t value = static_cast<int32_t>(element);
    return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

void PutUnit(unsigned char* out, uint16_t unit, bool bigEndian) {
    const unsigned char high = static_cast<unsigned char>(unit >> 8);
    const unsigned char low = static_cast<unsigned char>(unit & 0xFF);
    out[0] = bigEndian ? high : low;
    out[1] = bigEndian ? low : high;
}

uint16_t GetUnit(const unsigned char* in, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>((in[0] << 8) | in[1])
                     : static_cast<uint16_t>((in[1] << 8) | in[0]);
}

bool IsHighSurrogate(uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

ZbUnicodeString::ZbUnicodeString(const wchar_t* text, size_t textLength) {
    Storage::Construct(*this, text, textLength);
}

ZbUnicodeString::ZbUnicodeString(wchar_t* text, size_t textLength)
    : ZbUnicodeString(static_cast<const wchar_t*>(text), textLength) {}

ZbUnicodeString::ZbUnicodeString(const char* text, size_t textLength) {
    if (text == nullptr)
        return;
    if (textLength == maxLen) {
        *this = WideText(text, std::strlen(text));
        return;
    }
    // The conversion reads up to a NUL: text of a given length is terminated in a copy first.
    const ZbString bytes(text, textLength);
    *this = WideText(bytes.ConstData(), bytes.Size());
}

ZbUnicodeString::ZbUnicodeString(const ZbUnicodeString& other) {
    Storage::Assign(*this, other.buffer, other.length);
}

ZbUnicodeString::ZbUnicodeString(ZbUnicodeString&& other) noexcept {
    Storage::Take(*this, other);
}

ZbUnicodeString& ZbUnicodeString::operator=(const ZbUnicodeString& other) {
    Storage::Copy(*this, other);
    return *this;
}

ZbUnicodeString& ZbUnicodeString::operator=(ZbUnicodeString&& other) noexcept {
    Storage::Exchange(*this, other);
    return *this;
}

ZbUnicodeString::~ZbUnicodeString() {
    Storage::Release(*this);
}

void ZbUnicodeString::Clear() {
    Storage::Release(*this);
}

void ZbUnicodeString::init(const wchar_t* text, size_t textLength) {
    Storage::Assign(*this, text, textLength);
}

const wchar_t* ZbUnicodeString::ConstData() const {
    static const wchar_t kEmptyText[1] = {L'\0'};
    return length != 0 ? buffer : kEmptyText;
}

void ZbUnicodeString::Append(const ZbUnicodeString& other) {
    Storage::Append(*this, other.buffer, other.length);
}

ZbUnicodeString& ZbUnicodeString::operator+=(const ZbUnicodeString& other) {
    Append(other);
    return *this;
}

ZbUnicodeString& ZbUnicodeString::operator+=(const wchar_t* text) {
    if (text != nullptr)
        Storage::Append(*this, text, std::wcslen(text));
    return *this;
}

ZbUnicodeString ZbUnicodeString::operator+(const ZbUnicodeString& other) const {
    return Storage::Joined(*this, other.buffer, other.length);
}

ZbUnicodeString ZbUnicodeString::operator+(const wchar_t* text) {
    return Storage::Joined(*this, text, text != nullptr ? std::wcslen(text) : 0);
}

bool ZbUnicodeString::Equals(const ZbUnicodeString& other) const {
    return Detail::EqualTexts(buffer, length, other.buffer, other.length, SameElements);
}

bool ZbUnicodeString::EqualsIgnoreCase(const ZbUnicodeString& other) const {
    return Detail::EqualTexts(buffer, length, other.buffer, other.length,
                              Detail::WideCaseFolding::Same);
}

bool ZbUnicodeString::operator<(const ZbUnicodeString& other) const {
    return Detail::OrdersBefore(buffer, length, other.buffer, other.length, CompareElements);
}

bool ZbUnicodeString::EndsWith(const ZbUnicodeString& suffix) const {
    // Unsigned arithmetic: a suffix longer than the receiver starts far past the end.
    return IndexOf(suffix, length - suffix.length) != maxLen;
}

bool ZbUnicodeString::Contains(const ZbUnicodeString& pattern) const {
    return IndexOf(pattern, 0) < length;
}

bool ZbUnicodeString::ContainsIgnoreCase(const ZbUnicodeString& pattern) const {
    return IndexOfIgnoreCase(pattern, 0) < length;
}

size_t ZbUnicodeString::IndexOf(const ZbUnicodeString& pattern, size_t start) const {
    return Detail::IndexOf<ExactFinder>(buffer, length, pattern.buffer, pattern.length, start);
}

size_t ZbUnicodeString::IndexOfIgnoreCase(const ZbUnicodeString& pattern, size_t start) const {
    return Detail::IndexOf<FoldingFinder>(buffer, length, pattern.buffer, pattern.length, start);
}

size_t ZbUnicodeString::IndexLastOf(const ZbUnicodeString& pattern) const {
    return Detail::IndexLastOf<ExactFinder>(buffer, length, pattern.buffer, pattern.length);
}

size_t ZbUnicodeString::IndexLastOfIgnoreCase(const ZbUnicodeString& pattern) const {
    return Detail::IndexLastOf<FoldingFinder>(buffer, length, pattern.buffer, pattern.length);
}

ZbUnicodeString ZbUnicodeString::Substr(size_t start, size_t count) const {
    ZbUnicodeString result;
    if (start < length)
        result.init(buffer + start, count < length - start ? count : length - start);
    return result;
}

template <class Finder>
ZbUnicodeString ZbUnicodeString::ReplaceAll(const Finder& finder,
                                            const ZbUnicodeString& replacement) const {
    wchar_t* text = nullptr;
    size_t textLength = 0;
    size_t textCapacity = 0;
    switch (Detail::ReplaceMatches(buffer, length, finder, replacement.buffer, replacement.length,
                                   &text, &textLength, &textCapacity)) {
    case Detail::Replacement::kEmpty:
        return ZbUnicodeString();
    case Detail::Replacement::kBuilt:
        break;
    }
    ZbUnicodeString result;
    Storage::AdoptBuilt(result, text, textLength, textCapacity);
    return result;
}

// An empty pattern would match at every position without end; it gives an unchanged copy.
ZbUnicodeString ZbUnicodeString::Replace(const ZbUnicodeString& pattern,
                                         const ZbUnicodeString& replacement) const {
    if (length == 0 || pattern.length == 0)
        return *this;
    return ReplaceAll(ExactFinder(pattern.buffer, pattern.length), replacement);
}

ZbUnicodeString ZbUnicodeString::ReplaceIgnoreCase(const ZbUnicodeString& pattern,
                                                   const ZbUnicodeString& replacement) const {
    if (length == 0 || pattern.length == 0)
        return *this;
    return ReplaceAll(FoldingFinder(pattern.buffer, pattern.length), replacement);
}

ZbUnicodeString ZbUnicodeString::ReplaceChars(const ZbUnicodeString& set,
                                              wchar_t replacement) const {
    ZbUnicodeString result(*this);
    if (result.length != 0 && replacement != L'\0' && set.length != 0)
        Detail::ReplaceCharacters(result.buffer, result.length, set.buffer, set.length,
                                  replacement);
    return result;
}

ZbUnicodeString ZbUnicodeString::ToLower() const {
    ZbUnicodeString result(*this);
    Detail::MapCharacters(result.buffer, result.length, Detail::LowerWideElement);
    return result;
}

ZbUnicodeString ZbUnicodeString::ToUpper() const {
    ZbUnicodeString result(*this);
    Detail::MapCharacters(result.buffer, result.length, Detail::UpperWideElement);
    return result;
}

ZbUnicodeString ZbUnicodeString::Trim() const {
    return StringLibrary::Trim(*this);
}

int ZbUnicodeString::GetLong(int defaultValue) const {
    if (length == 0)
        return defaultValue;
    long value = 0;
    if (std::swscanf(buffer, L"%ld", &value) > 0)
        return static_cast<int>(static_cast<uint32_t>(value));
    return defaultValue;
}

unsigned int ZbUnicodeString::GetULong(unsigned int defaultValue) const {
    if (length == 0)
        return defaultValue;
    unsigned int value = 0;
    if (std::swscanf(buffer, L"%ud", &value) > 0)
        return value;
    return defaultValue;
}

double ZbUnicodeString::GetDouble(double defaultValue) const {
    if (length == 0)
        return defaultValue;
    double value = defaultValue;
    std::swscanf(buffer, L"%lf", &value);
    return value;
}

ZbUnicodeString& ZbUnicodeString::FromDword(unsigned int value) {
    wchar_t text[30] = {};
    std::swprintf(text, 30, L"%u", value);
    init(text, std::wcslen(text));
    return *this;
}

ZbUnicodeString& ZbUnicodeString::FromInt(int value) {
    wchar_t text[30] = {};
    std::swprintf(text, 30, L"%d", value);
    init(text, std::wcslen(text));
    return *this;
}

ZbUnicodeString& ZbUnicodeString::FromDouble(double value) {
    wchar_t text[30] = {};
    // swprintf fails, rather than cut, when the text does not fit; what it left in the buffer
    // is not a number, so the receiver ends up empty.
    if (std::swprintf(text, 30, L"%f", value) < 0)
        Clear();
    else
        init(text, std::wcslen(text));
    return *this;
}

ZbUnicodeString& ZbUnicodeString::FromFormat(ZbUnicodeString format, ...) {
    if (format.IsEmpty()) {
        Clear();
        return *this;
    }
    wchar_t text[512] = {};
    va_list arguments;
    va_start(arguments, format);
    // The old text is released only once the formatting is done: an argument may point into it.
    const int written = std::vswprintf(text, 511, format.ConstData(), arguments);
    va_end(arguments);
    if (written >= 0)
        init(text, std::wcslen(text));
    else
        Clear();
    return *this;
}

ZbString ZbUnicodeString::ToUTF8() const {
    return MultibyteText(buffer, length, kNoByteLimit);
}

ZbString ZbUnicodeString::GetMultibyteString() const {
    if (length > maxLen / 2 - 1)
        return ZbString();
    return MultibyteText(buffer, length, 2 * length);
}

void ZbUnicodeString::FromUTF8(const char* text, size_t textLength) {
    Clear();
    if (text == nullptr)
        return;
    textLength = Detail::TextStorage<ZbString, char>::LengthOf(text, textLength);
    if (textLength == 0 || textLength > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return;
    wchar_t* converted = Detail::AllocateText<wchar_t>(textLength);
    if (converted == nullptr)
        return;
    const size_t stored = std::mbstowcs(converted, text, textLength);
    if (stored == kConversionFailed || stored == 0) {
        delete[] converted;
        return;
    }
    converted[stored] = L'\0';
    Storage::Adopt(*this, converted, stored);
}

ZbString ZbUnicodeString::ToUTF16(bool bigEndian) const {
    if (length == 0)
        return ZbString();
    size_t units = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsScalarValue(buffer[i]))
            return ZbString();
        units += buffer[i] >= 0x10000 ? 2 : 1;
    }
    if (units > maxLen / 2 - 1)
        return ZbString();
    unsigned char* bytes = Detail::AllocateText<unsigned char>(2 * units);
    if (bytes == nullptr)
        return ZbString();
    unsigned char* out = bytes;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t value = static_cast<uint32_t>(buffer[i]);
        if (value >= 0x10000) {
            const uint32_t offset = value - 0x10000;
            PutUnit(out, static_cast<uint16_t>(0xD800 + (offset >> 10)), bigEndian);
            PutUnit(out + 2, static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)), bigEndian);
            out += 4;
        } else {
            PutUnit(out, static_cast<uint16_t>(value), bigEndian);
            out += 2;
        }
    }
    ZbString result;
    result.init(reinterpret_cast<const char*>(bytes), 2 * units);
    delete[] bytes;
    return result;
}

void ZbUnicodeString::FromUTF16(void* data, bool bigEndian, size_t byteLength) {
    Clear();
    if (data == nullptr)
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t units = 0;
    if (byteLength == maxLen) {
        while (GetUnit(bytes + 2 * units, bigEndian) != 0)
            ++units;
    } else {
        units = byteLength / 2;
    }
    // First pass: check the pairing and count the characters.
    size_t characters = 0;
    for (size_t i = 0; i < units; ++i, ++characters) {
        const uint16_t unit = GetUnit(bytes + 2 * i, bigEndian);
        if (IsLowSurrogate(unit))
            return;
        if (IsHighSurrogate(unit)) {
            if (i + 1 == units || !IsLowSurrogate(GetUnit(bytes + 2 * (i + 1), bigEndian)))
                return;
            ++i;
        }
    }
    if (characters == 0)
        return;
    wchar_t* decoded = Detail::AllocateText<wchar_t>(characters);
    if (decoded == nullptr)
        return;
    size_t count = 0;
    for (size_t i = 0; i < units; ++i) {
        const uint16_t unit = GetUnit(bytes + 2 * i, bigEndian);
        if (IsHighSurrogate(unit)) {
            const uint16_t low = GetUnit(bytes + 2 * ++i, bigEndian);
            decoded[count++] =
                static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            decoded[count++] = static_cast<wchar_t>(unit);
        }
    }
    decoded[count] = L'\0';
    Storage::Adopt(*this, decoded, count);
}
