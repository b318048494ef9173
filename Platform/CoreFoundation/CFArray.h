// Core Foundation arrays: immutable ordered lists of values.
//
// With kCFTypeArrayCallBacks the array retains each value on creation and releases it when the
// array is destroyed; with null callbacks the values are stored as plain pointers.
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFArray* CFArrayRef;

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);

typedef struct {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;

// Retains and releases Core Foundation objects and compares them with CFEqual.
ZB_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;

ZB_EXPORT CFTypeID CFArrayGetTypeID(void);

// Null when `numValues` is negative, or `values` is null while `numValues` is not 0.
ZB_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                                   const CFArrayCallBacks* callBacks);
// 0 for null.
ZB_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
// Null for null or an index outside 0 to count - 1.
ZB_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

#ifdef __cplusplus
}
#endif
