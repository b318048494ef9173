// Core Foundation data: immutable byte buffers.
//
// A CFData owns a copy of its bytes. CFDataGetBytePtr gives null for an empty or null data
// object; CFDataGetLength gives 0 for null.
#pragma once

#include "CoreFoundation/CFBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFData* CFDataRef;

CFTypeID CFDataGetTypeID(void);

// Copies `length` bytes. Null when `length` is negative, or `bytes` is null while `length` is
// not 0.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);

#ifdef __cplusplus
}
#endif
