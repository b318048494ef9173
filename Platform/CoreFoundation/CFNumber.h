// Core Foundation numbers and booleans, as property lists hold them.
//
// A CFNumber holds either a signed 64-bit integer or a 64-bit floating-point value (every
// integer type is stored as the former, both floating-point types as the latter). An unsigned
// 64-bit integer above the signed range is kept as its bit pattern and remembered as unsigned,
// so that it is written back as it was read. CFNumberGetValue converts to the asked type and
// returns false when the value does not fit exactly (the converted value is still stored).
// The two CFBoolean values are constants that live as long as the process.
#pragma once

#include "CoreFoundation/CFBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;

typedef CFIndex CFNumberType;
enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};

ZB_EXPORT CFTypeID CFNumberGetTypeID(void);
// Null for a null pointer or an unknown type.
ZB_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType,
                                     const void* valuePtr);
// kCFNumberSInt64Type or kCFNumberFloat64Type; 0 for null.
ZB_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
ZB_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
ZB_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

ZB_EXPORT CFTypeID CFBooleanGetTypeID(void);
ZB_EXPORT extern const CFBooleanRef kCFBooleanTrue;
ZB_EXPORT extern const CFBooleanRef kCFBooleanFalse;
// False for null.
ZB_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

#ifdef __cplusplus
}
#endif
