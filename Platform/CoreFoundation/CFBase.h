// Core Foundation base types and the object model shared by every Core Foundation type of the
// platform layer: opaque reference-counted objects with a type identifier, CFRetain/CFRelease,
// CFGetTypeID and CFEqual.
//
// Only the calls that the library makes are offered, under their macOS names and semantics.
// An object is created with a retain count of 1 (the Create rule); CFRelease of the last
// reference destroys it. Constants (CFSTR strings, kCFBooleanTrue and kCFBooleanFalse) are never
// destroyed: CFRetain and CFRelease leave them as they are, and CFGetRetainCount gives the
// largest CFIndex for them. CFRetain, CFRelease, CFGetTypeID and CFEqual accept null and do
// nothing with it (CFGetTypeID gives 0, CFEqual gives false unless both are null) rather than
// crash as macOS does.
#pragma once

#include "Platform/ZbExport.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef int32_t OSStatus;
typedef int16_t OSErr;
typedef uint16_t UniChar;

typedef signed long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;

// The only allocator: the platform layer allocates with the C++ runtime.
#define kCFAllocatorDefault ((CFAllocatorRef)0)

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

enum { noErr = 0 };

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
    CFRange range = {location, length};
    return range;
}

ZB_EXPORT CFTypeRef CFRetain(CFTypeRef object);
ZB_EXPORT void CFRelease(CFTypeRef object);
ZB_EXPORT CFIndex CFGetRetainCount(CFTypeRef object);
ZB_EXPORT CFTypeID CFGetTypeID(CFTypeRef object);
// Objects of different types are never equal; objects of one type compare by value.
ZB_EXPORT Boolean CFEqual(CFTypeRef first, CFTypeRef second);
ZB_EXPORT CFHashCode CFHash(CFTypeRef object);

#ifdef __cplusplus
}
#endif
