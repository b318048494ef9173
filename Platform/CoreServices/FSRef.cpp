/*
 * Turns a path into a fixed-size reference and back. The path text is all a reference holds, and
 * only FSPathMakeRef looks at the disk, so a reference can outlive the file it names.
 */
#include "CoreServices/FSRef.h"

#include "Platform/Posix/SystemCalls.h"

#include <cstring>
#include <sys/stat.h>

extern "C" {

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
    if (path == nullptr || ref == nullptr)
        return paramErr;
    const char* text = reinterpret_cast<const char*>(path);
    const size_t length = std::strlen(text);
    if (length == 0)
        return fnfErr;
    if (length > kFSRefMaxPathLength)
        return bdNamErr;
    struct stat info;
    if (zb::posix::Sys().stat(text, &info) != 0)
        return fnfErr;
    // The length check leaves room for the terminator: 4095 bytes plus one fill the array exactly.
    std::memcpy(ref->path, text, length + 1);
    if (isDirectory != nullptr)
        *isDirectory = S_ISDIR(info.st_mode);
    return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
    if (ref == nullptr || path == nullptr)
        return paramErr;
    const size_t length = strnlen(ref->path, sizeof ref->path);
    // A reference with no terminator in its array is refused rather than read past its end.
    if (length >= sizeof ref->path || length + 1 > maxPathSize)
        return paramErr;
    std::memcpy(path, ref->path, length + 1);
    return noErr;
}

} // extern "C"
