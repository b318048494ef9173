// Internal to the platform layer: the UTF-8 rule that CFStringCreateWithBytes applies, for the
// property-list writers, which take text straight from a parsed document and must make of it
// exactly what a string made from that text would be; and a string's whole text, for the calls
// that must not take a string holding U+0000 for the shorter one its C string gives.
#pragma once

#include "CoreFoundation/CFBase.h"

#include <string_view>

namespace zb::cf {

// The number of UTF-16 code units of `bytes` when it is valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), else -1.
CFIndex Utf16LengthOfUtf8(std::string_view bytes);

// The string's whole UTF-8 text, U+0000 included (CFStringGetCStringPtr's ends at the first);
// empty for null and for anything that is not a string. Valid while the string lives.
std::string_view TextOfString(CFStringRef string);

// Whether the text holds U+0000.
inline bool HoldsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace zb::cf
