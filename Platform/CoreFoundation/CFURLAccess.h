// Reading and writing whole files named by file-system URLs.
//
// CFURLCreateDataAndPropertiesFromResource reads a regular file (a FIFO, device or folder is
// refused without blocking) into a new data object. A file directly in the scratch folder
// /tmp, which every user can write, is read only when it belongs to the calling user or to
// root and is not writable by group or others; it is opened without following a symbolic link
// and judged on the opened descriptor. A file larger than 8 MiB (zb::cf::kMaximumResourceSize)
// is refused, judged by fstat before anything is read (kCFURLResourceAccessViolationError), and
// so is one that grows past that size while it is read. Properties are not offered:
// `*properties` is set to null.
//
// CFURLWriteDataAndPropertiesToResource replaces the file so that a reader or a crash sees the
// old contents or the new, never a part: the data goes to a new file created exclusively
// beside it in the same folder (mode 0600, close-on-exec), is flushed to disk, the new file takes the
// owner and group of the folder and the folder's read and write bits without write for others
// (never an execute, set-id or sticky bit: a 0700 folder gives 0600, 0777 gives 0664; a process
// without the right to give a file away keeps its own ownership), and is renamed over the old
// path; a symbolic link at the path is replaced, never followed.
// The folder is not created. `propertiesToWrite` is ignored. The write first removes what
// writers killed before their rename left in the folder: hidden files named as replacements of
// the same file (".<name>." and six letters or digits, for a name shorter than 200 bytes) that
// are regular files of the caller and were last written an hour ago or longer
// (zb::cf::kAbandonedReplacementAge); nothing else, and no other user's file, is removed. A
// writer stopped that long between its last write and its rename then fails rather than
// replacing the file.
//
// Both return false, with `*errorCode` (when not null) set to one of the codes below, for a
// null or non-file URL, null data, a missing file or folder, a refused access, or a failed system
// call.
#pragma once

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFURL.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kCFURLUnknownError = -10,
    kCFURLResourceNotFoundError = -12,
    kCFURLResourceAccessViolationError = -13,
    kCFURLImproperArgumentsError = -15,
};

ZB_EXPORT Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef allocator, CFURLRef url,
                                                           CFDataRef* resourceData,
                                                           CFDictionaryRef* properties,
                                                           CFArrayRef desiredProperties,
                                                           SInt32* errorCode);
ZB_EXPORT Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite,
                                                        CFDictionaryRef propertiesToWrite,
                                                        SInt32* errorCode);

#ifdef __cplusplus
}
#endif
