#include "CoreFoundation/CFURLAccess.h"

#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFURLAccessInternal.h"
#include "Platform/Posix/AtomicReplace.h"
#include "Platform/Posix/RegularFile.h"
#include "Platform/Posix/SystemCalls.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

// Relaxed access is enough because the flag guards no other data; each write loads it once.
std::atomic<bool> flushesToDisk{true};

// The folder that every user can write; see the header.
constexpr char kScratchFolder[] = "/tmp";

SInt32 CodeOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kCFURLResourceNotFoundError;
    case EACCES:
    case EPERM:
    case ELOOP:
    case EROFS:
        return kCFURLResourceAccessViolationError;
    default:
        return kCFURLUnknownError;
    }
}

// Returns false in every case so that callers can report and leave in one statement; a null
// errorCode is allowed.
bool Fail(SInt32* errorCode, SInt32 code) {
    if (errorCode != nullptr)
        *errorCode = code;
    return false;
}

// The buffer must hold the terminator too, so a path of PATH_MAX bytes or more fails.
bool PathOf(CFURLRef url, std::string& path) {
    char buffer[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer),
                                          sizeof buffer))
        return false;
    path = buffer;
    return !path.empty();
}

// The folder part and the name part of a file path ("." for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and "/" gives an empty name, which the
    // write function refuses.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

namespace zb::cf {

void SetFileReplacementFlushesToDisk(bool flush) {
    flushesToDisk.store(flush, std::memory_order_relaxed);
}

bool IsInScratchFolder(const std::string& path) {
    // The folder part as SplitPath gives it is "/tmp" exactly when the path begins with "/tmp/"
    // and has no separator after it; told without a scan back from the end, as this runs at
    // every cached read.
    constexpr size_t kPrefix = sizeof kScratchFolder; // "/tmp" and its separator
    return path.size() >= kPrefix && path.compare(0, kPrefix - 1, kScratchFolder) == 0 &&
           path[kPrefix - 1] == '/' && path.find('/', kPrefix) == std::string::npos;
}

// Gives 0 when the file is acceptable. In the scratch folder the owner must be the effective user
// or root, and nobody else may have write permission: mode 0644 passes, 0664 does not. A size
// equal to the limit is still accepted.
SInt32 JudgeResourceStatus(const struct stat& status, bool inScratchFolder) {
    if (!S_ISREG(status.st_mode))
        return kCFURLResourceAccessViolationError;
    if (inScratchFolder && ((status.st_uid != zb::posix::Sys().geteuid() && status.st_uid != 0) ||
                            (status.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        return kCFURLResourceAccessViolationError;
    if (static_cast<uintmax_t>(status.st_size) > kMaximumResourceSize)
        return kCFURLResourceAccessViolationError;
    return 0;
}

SInt32 StatResource(const std::string& path, struct stat& status) {
    const bool inScratchFolder = IsInScratchFolder(path);
    const int result = inScratchFolder ? zb::posix::Sys().lstat(path.c_str(), &status)
                                       : zb::posix::Sys().stat(path.c_str(), &status);
    if (result != 0)
        return CodeOfErrno(errno);
    return JudgeResourceStatus(status, inScratchFolder);
}

SInt32 ReadResource(const std::string& path, std::string* bytes, struct stat& status) {
    if (path.empty())
        return kCFURLImproperArgumentsError;
    const bool inScratchFolder = IsInScratchFolder(path);
    const zb::posix::ScopedFd file = zb::posix::OpenForReading(path, !inScratchFolder, status);
    // The return value is computed before the local descriptor object is destroyed, so its cleanup
    // cannot change the errno read here.
    if (!file.IsValid())
        return CodeOfErrno(errno);
    if (const SInt32 judged = JudgeResourceStatus(status, inScratchFolder); judged != 0)
        return judged;
    // Null bytes ask for the checks alone, without reading the content.
    if (bytes == nullptr)
        return 0;
    // EFBIG is mapped here because CodeOfErrno would call it unknown; an oversized file thus gets
    // the same code as in JudgeResourceStatus.
    if (!zb::posix::ReadToEnd(file.Get(), static_cast<size_t>(status.st_size), kMaximumResourceSize,
                              *bytes))
        return errno == EFBIG ? kCFURLResourceAccessViolationError : CodeOfErrno(errno);
    return 0;
}

} // namespace zb::cf

extern "C" {

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url,
                                                 CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef,
                                                 SInt32* errorCode) {
    // Both outputs are cleared before anything can fail, so no stale pointer survives an error.
    // Properties are never filled in.
    if (resourceData != nullptr)
        *resourceData = nullptr;
    if (properties != nullptr)
        *properties = nullptr;
    std::string path;
    if (url == nullptr || !PathOf(url, path))
        return Fail(errorCode, kCFURLImproperArgumentsError);
    struct stat status;
    std::string bytes;
    const SInt32 code =
        zb::cf::ReadResource(path, resourceData != nullptr ? &bytes : nullptr, status);
    if (code != 0)
        return Fail(errorCode, code);
    if (resourceData == nullptr)
        return true;
    // Running out of memory may show as an exception or as null, and both become the same error
    // code.
    try {
        *resourceData = zb::cf::CreateDataTakingBytes(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return Fail(errorCode, kCFURLUnknownError);
    }
    if (*resourceData == nullptr)
        return Fail(errorCode, kCFURLUnknownError);
    return true;
}

Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef dataToWrite, CFDictionaryRef,
                                              SInt32* errorCode) {
    std::string path, folder, name;
    // The null tests come first, before the URL is used. A folder URL is refused because a write
    // replaces a file.
    if (url == nullptr || dataToWrite == nullptr || CFURLHasDirectoryPath(url) ||
        !PathOf(url, path))
        return Fail(errorCode, kCFURLImproperArgumentsError);
    SplitPath(path, folder, name);
    if (name.empty())
        return Fail(errorCode, kCFURLImproperArgumentsError);
    const zb::posix::ReplaceRules rules{flushesToDisk.load(std::memory_order_relaxed),
                                        zb::cf::kAbandonedReplacementAge};
    // errno is read straight after the failed call, before another call can overwrite it.
    if (!zb::posix::ReplaceFile(folder, name, CFDataGetBytePtr(dataToWrite),
                                static_cast<size_t>(CFDataGetLength(dataToWrite)), rules))
        return Fail(errorCode, CodeOfErrno(errno));
    return true;
}

} // extern "C"
