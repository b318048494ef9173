// Internal to the platform layer: data objects that take over a buffer instead of copying it,
// for whole files read from disk and for serialised property lists.
#pragma once

#include "CoreFoundation/CFData.h"

#include <string>

namespace zb::cf {

// A new data object holding `bytes` (moved in, not copied); null when memory runs out.
CFDataRef CreateDataTakingBytes(std::string&& bytes);

} // namespace zb::cf
