// File Manager references: FSRef names an existing file or folder by its path.
//
// On Linux an FSRef is a plain structure that holds a NUL-terminated path of at most 4095
// bytes. FSPathMakeRef fails for a path that does not exist (or is too long); FSRefMakePath
// fails when the caller's buffer cannot hold the path and its terminator.
#pragma once

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kFSRefMaxPathLength = 4095,
    fnfErr = -43,   // file or folder not found
    paramErr = -50, // an argument is null or out of range
    bdNamErr = -37, // a path too long for an FSRef
    ioErr = -36,    // the system refused an operation (creating a folder, say)
};

typedef struct FSRef {
    char path[kFSRefMaxPathLength + 1];
} FSRef;

// Fills `ref` with `path` (taken as it is, not resolved) when something exists there, and sets
// `*isDirectory` (when not null) to whether it is a folder, following symbolic links.
ZB_EXPORT OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);

// Copies the reference's path and its terminator into `path`.
ZB_EXPORT OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize);

#ifdef __cplusplus
}
#endif
