// Test support: conversions between ZbString and std::string that keep every byte (NULs too).
#pragma once

#include "Common/ZbString.h"

#include <string>

namespace zb::test {

inline ZbString Z(const std::string& text) {
    return ZbString(text.data(), text.size());
}
inline std::string S(const ZbString& text) {
    return std::string(text.ConstData(), text.Size());
}

} // namespace zb::test
