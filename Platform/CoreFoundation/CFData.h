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

ZB_EXPORT CFTypeID CFDataGetTypeID(void);

// Copies `length` bytes. Null when `length` is negative, or `bytes` is null while `length` is
// not 0.
ZB_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
ZB_EXPORT CFIndex CFDataGetLength(CFDataRef data);
ZB_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);

#ifdef __cplusplus
}
#endif
