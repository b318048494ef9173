// Core Foundation dates: a point in time as seconds since 2001-01-01 00:00:00 UTC.
#pragma once

#include "CoreFoundation/CFBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
typedef const struct __CFDate* CFDateRef;

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
#define kCFAbsoluteTimeIntervalSince1970 978307200.0

ZB_EXPORT CFTypeID CFDateGetTypeID(void);
ZB_EXPORT CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
// 0 for null.
ZB_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

#ifdef __cplusplus
}
#endif
