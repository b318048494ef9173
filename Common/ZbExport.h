// ZB_EXPORT for the library's own headers and for programs that include this header: the mark
// is defined with the platform layer (Platform/ZbExport.h), the lowest layer, so that the
// stood-in frameworks' headers mark their functions without including anything above them.
#pragma once

#include "Platform/ZbExport.h"
