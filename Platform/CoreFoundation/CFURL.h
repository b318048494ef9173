// Core Foundation URLs, for file-system locations only.
//
// A CFURL here is a POSIX path and whether it names a folder. Paths are kept as given, with
// one rule: a folder URL's path keeps no trailing "/" except for the root, and appending a
// component puts exactly one "/" between the two. Creation from null or empty text gives null,
// and so does a path or a component that holds U+0000 (no file name can).
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFURL* CFURLRef;
struct FSRef;

typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0 };

ZB_EXPORT CFTypeID CFURLGetTypeID(void);

// Only kCFURLPOSIXPathStyle is understood; any other style gives null.
ZB_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath,
                                                 CFURLPathStyle pathStyle, Boolean isDirectory);
ZB_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator,
                                                           const UInt8* buffer, CFIndex bufLen,
                                                           Boolean isDirectory);
// A folder URL for the reference's path.
ZB_EXPORT CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const struct FSRef* fsRef);

ZB_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                                         CFStringRef pathComponent,
                                                         Boolean isDirectory);
// The parent folder's URL; the root stays the root.
ZB_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);

// Copies the path and its terminator into `buffer`; false when it does not fit.
ZB_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase,
                                                   UInt8* buffer, CFIndex maxBufLen);
// The path as a new string (the Create rule).
ZB_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
ZB_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef url);

#ifdef __cplusplus
}
#endif
