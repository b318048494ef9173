// Internal to the platform layer: numbers that remember an unsigned 64-bit value, and their
// reading back, for property-list integers above the signed 64-bit range.
#pragma once

#include "CoreFoundation/CFNumber.h"

#include <cstdint>

namespace zb::cf {

CFNumberRef CreateUnsignedNumber(uint64_t value);
// True when `number` holds an integer read as unsigned above the signed range.
bool IsUnsignedNumber(CFNumberRef number, uint64_t* value);

} // namespace zb::cf
