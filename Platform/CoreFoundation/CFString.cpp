/*
 * Implements immutable strings that store their text as UTF-8 and report their length in UTF-16
 * code units. Creation validates the bytes and counts the units in one pass, so malformed text
 * yields null and the stored count never needs recomputing. ASCII input is already UTF-8, so both
 * encodings share one stored form and reading back as ASCII only needs a check for high bytes.
 * Constant strings take a separate path through a locked table that hands out one immortal object
 * per text.
 */
#include "CoreFoundation/CFString.h"

#include "CoreFoundation/CFRuntime.h"
#include "CoreFoundation/CFStringInternal.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

using zb::cf::CFObject;
using zb::cf::Utf16LengthOfUtf8;

struct __CFString final : CFObject {
    // Takes a view so that the copy into utf8 happens inside the constructor, where NewObject
    // turns an allocation failure into null. The caller must pass the count that matches the text,
    // as it is not checked here.
    __CFString(std::string_view text, CFIndex textUtf16Length)
        : CFObject(zb::cf::kTypeIdString), utf8(text), utf16Length(textUtf16Length) {}

    // Compares bytes without Unicode normalization, so a precomposed é (C3 A9) differs from e plus
    // a combining accent (65 CC 81). Hash covers the same bytes, which keeps equal strings on
    // equal hashes.
    bool EqualsSameType(const CFObject& other) const override {
        return utf8 == static_cast<const __CFString&>(other).utf8;
    }
    CFHashCode Hash() const override { return std::hash<std::string>{}(utf8); }

    const std::string utf8;
    const CFIndex utf16Length;
};

namespace zb::cf {

// Returns -1 for malformed UTF-8 and 0 for empty input. For example, 61 E2 82 AC (a, €) gives 2,
// and F0 9F 98 80 gives 2 on its own.
CFIndex Utf16LengthOfUtf8(std::string_view bytes) {
    CFIndex units = 0;
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++units;
            ++i;
            continue;
        }
        size_t extra;
        uint32_t codePoint;
        // C0 and C1 are refused as leads because they could only start overlong forms of ASCII,
        // which is why the later overlong test omits two-byte sequences.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return -1;
        }
        // The lead and its continuation bytes must all fit: with E2 82 at the end, n - i is 2 and
        // extra is 2, so the sequence is cut off.
        if (n - i <= extra)
            return -1;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return -1;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        const bool overlong =
            (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return -1;
        // Code points above the basic plane take a surrogate pair in UTF-16.
        units += codePoint >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    return units;
}

} // namespace zb::cf

namespace {

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The number of UTF-16 code units of `bytes` in `encoding` (UTF-8 or ASCII), else -1.
CFIndex Utf16LengthIn(std::string_view bytes, CFStringEncoding encoding) {
    if (encoding == kCFStringEncodingASCII)
        return IsAscii(bytes) ? static_cast<CFIndex>(bytes.size()) : -1;
    if (encoding == kCFStringEncodingUTF8)
        return Utf16LengthOfUtf8(bytes);
    return -1;
}

CFStringRef CreateString(std::string_view bytes, CFStringEncoding encoding) {
    const CFIndex units = Utf16LengthIn(bytes, encoding);
    return units < 0 ? nullptr : zb::cf::NewObject<__CFString>(bytes, units);
}

const __CFString* AsString(CFStringRef string) {
    return zb::cf::CastTo<__CFString>(string, zb::cf::kTypeIdString);
}

} // namespace

// The view points into the string object and is valid only while that object lives.
std::string_view zb::cf::TextOfString(CFStringRef string) {
    const __CFString* s = AsString(string);
    return s == nullptr ? std::string_view() : std::string_view(s->utf8);
}

extern "C" {

CFTypeID CFStringGetTypeID(void) {
    return zb::cf::kTypeIdString;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr)
        return nullptr;
    return CreateString(std::string_view(cStr), encoding);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    if (numBytes < 0 || (bytes == nullptr && numBytes != 0))
        return nullptr;
    return CreateString(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes)),
        encoding);
}

CFIndex CFStringGetLength(CFStringRef string) {
    const __CFString* s = AsString(string);
    return s == nullptr ? 0 : s->utf16Length;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    const __CFString* s = AsString(string);
    if (s == nullptr || buffer == nullptr || bufferSize <= 0)
        return false;
    if (encoding == kCFStringEncodingASCII) {
        if (!IsAscii(s->utf8))
            return false;
    } else if (encoding != kCFStringEncodingUTF8) {
        return false;
    }
    // Equality fails too, since the terminator needs a byte: "abc" needs a bufferSize of 4.
    // Nothing is written on failure.
    if (s->utf8.size() >= static_cast<size_t>(bufferSize))
        return false;
    std::memcpy(buffer, s->utf8.data(), s->utf8.size());
    buffer[s->utf8.size()] = '\0';
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
    const __CFString* s = AsString(string);
    if (s == nullptr)
        return nullptr;
    if (encoding == kCFStringEncodingUTF8 ||
        (encoding == kCFStringEncodingASCII && IsAscii(s->utf8)))
        return s->utf8.c_str();
    return nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0)
        return kCFNotFound;
    // Three bytes per unit is the worst case, as a four-byte sequence already counts as two units.
    // The division guards the multiplication against overflow, and the result leaves out the
    // terminating NUL.
    if (encoding == kCFStringEncodingUTF8)
        return length > CFIndex(__LONG_MAX__ / 3) ? kCFNotFound : length * 3;
    if (encoding == kCFStringEncodingASCII)
        return length;
    return kCFNotFound;
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
    // Constants are interned for the life of the process, one immortal object per text.
    static std::mutex mutex;
    // Never deleted, so the table stays usable during static destruction. std::less<> lets find
    // take a string_view without building a std::string.
    static std::map<std::string, CFStringRef, std::less<>>* constants =
        new std::map<std::string, CFStringRef, std::less<>>();
    if (cStr == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = constants->find(std::string_view(cStr));
    if (found != constants->end())
        return found->second;
    const std::string_view text(cStr);
    const CFIndex units = Utf16LengthOfUtf8(text);
    CFStringRef string = units < 0 ? nullptr : zb::cf::NewConstant<__CFString>(text, units);
    if (string != nullptr)
        constants->emplace(cStr, string);
    return string;
}

} // extern "C"
