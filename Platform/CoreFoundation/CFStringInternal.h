// Internal to the platform layer: the UTF-8 rule that CFStringCreateWithBytes applies, for the
// property-list writer, which takes text straight from a parsed document and must make of it
// exactly what a string made from that text would be.
#pragma once

#include "CoreFoundation/CFBase.h"

#include <string_view>

namespace zb::cf {

// The number of UTF-16 code units of `bytes` when it is valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), else -1.
CFIndex Utf16LengthOfUtf8(std::string_view bytes);

} // namespace zb::cf
