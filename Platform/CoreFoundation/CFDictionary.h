// Core Foundation dictionaries: unordered maps from keys to values.
//
// The callbacks decide how keys and values are kept: with kCFTypeDictionaryKeyCallBacks and
// kCFTypeDictionaryValueCallBacks they are Core Foundation objects, retained while they are in
// the dictionary and compared with CFEqual and CFHash; null callbacks keep plain pointers
// compared by address. Setting an existing key replaces its value. The changing calls do
// nothing on an immutable dictionary (macOS would stop the program). Getters on null give
// 0, null or false. The order of CFDictionaryApplyFunction and CFDictionaryGetKeysAndValues
// is unspecified. An immutable dictionary may be read from several threads at once.
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);

typedef struct {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
    CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;

typedef struct {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

ZB_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
// Core Foundation strings are immutable, so "copying" a string key is retaining it.
ZB_EXPORT extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
ZB_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

ZB_EXPORT CFTypeID CFDictionaryGetTypeID(void);

// Null when `numValues` is negative, or `keys` or `values` is null while `numValues` is not 0.
// A key given twice keeps its last value.
ZB_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys,
                                             const void** values, CFIndex numValues,
                                             const CFDictionaryKeyCallBacks* keyCallBacks,
                                             const CFDictionaryValueCallBacks* valueCallBacks);
// `capacity` is a hint (0: no limit).
ZB_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef allocator, CFIndex capacity, const CFDictionaryKeyCallBacks* keyCallBacks,
    const CFDictionaryValueCallBacks* valueCallBacks);
// A mutable dictionary with the entries (and callbacks) of `dict`; null for null.
ZB_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator,
                                                               CFIndex capacity,
                                                               CFDictionaryRef dict);

ZB_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
// The value for `key`, borrowed (valid while the dictionary holds it); null when absent.
ZB_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
ZB_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key,
                                                const void** value);
ZB_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
// Fills `keys` and `values` (either may be null) with CFDictionaryGetCount entries.
ZB_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys,
                                            const void** values);
ZB_EXPORT void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier,
                                         void* context);

// Adds or replaces.
ZB_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key,
                                    const void* value);
// Adds only when the key is absent.
ZB_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key,
                                    const void* value);
ZB_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
ZB_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

#ifdef __cplusplus
}
#endif
