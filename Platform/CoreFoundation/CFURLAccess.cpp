#include "CoreFoundation/CFURLAccess.h"

#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFURLAccessInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> flushesToDisk{true};

// The folder that every user can write; see the header.
constexpr char kScratchFolder[] = "/tmp";

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const { return fd_; }
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    bool Close() {
        if (fd_ < 0)
            return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

int OpenRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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

bool Fail(SInt32* errorCode, SInt32 code) {
    if (errorCode != nullptr)
        *errorCode = code;
    return false;
}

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
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Reads the file to its end; false, with errno EFBIG, when it holds more than `limit` bytes.
bool ReadAll(int fd, size_t sizeHint, size_t limit, std::string& bytes) {
    bytes.resize(sizeHint + 1); // one byte more shows whether the file grew
    size_t filled = 0;
    for (;;) {
        // A regular file gives less than asked only at its end: no read is spent to see it.
        if (filled != 0 && filled < bytes.size())
            break;
        if (filled > limit) {
            errno = EFBIG;
            return false;
        }
        if (filled == bytes.size())
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return true;
}

bool WriteAll(int fd, const UInt8* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The name of a file's replacement while it is written: hidden, the file's name cut so that the
// whole stays within NAME_MAX, then the six characters mkstemp chooses.
constexpr size_t kReplacementNameLimit = 200;
constexpr size_t kReplacementUniqueLength = 6;

std::string ReplacementStem(const std::string& name) {
    return "." + name.substr(0, kReplacementNameLimit) + ".";
}

bool IsReplacementOf(const char* entry, const std::string& stem) {
    if (std::strlen(entry) != stem.size() + kReplacementUniqueLength ||
        std::strncmp(entry, stem.c_str(), stem.size()) != 0)
        return false;
    for (const char* unique = entry + stem.size(); *unique != '\0'; ++unique) {
        const char c = *unique;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// A writer killed between mkstemp and rename leaves its replacement behind, and nothing else
// would ever remove it. Removed here: the caller's own regular files named as replacements of
// this file, unchanged for kAbandonedReplacementAge, so long after the last write of any live
// writer. A name of kReplacementNameLimit bytes or more is not swept: its replacements' names
// could be those of a longer name's.
void RemoveAbandonedReplacements(const std::string& folder, const std::string& name) {
    if (name.size() >= kReplacementNameLimit)
        return;
    const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
        ::close(fd);
        return;
    }
    const std::string stem = ReplacementStem(name);
    const time_t now = ::time(nullptr);
    const auto age = std::chrono::seconds(zb::cf::kAbandonedReplacementAge).count();
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!IsReplacementOf(entry->d_name, stem))
            continue;
        struct stat status;
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            status.st_mtim.tv_sec <= now - age)
            ::unlinkat(fd, entry->d_name, 0);
    }
}

bool SyncRetrying(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The new file's owner, group and mode, from its folder (failures leave the mkstemp defaults:
// the caller's ownership and mode 0600).
void TakeFolderOwnershipAndMode(int fd, const std::string& folder) {
    struct stat folderStatus;
    if (::stat(folder.c_str(), &folderStatus) != 0)
        return;
    if (::fchown(fd, folderStatus.st_uid, folderStatus.st_gid) != 0) {
        // Without the privilege to give the file away it stays the caller's.
    }
    // The folder's search bits would make a data file executable.
    const mode_t mode = folderStatus.st_mode & 0666 & ~mode_t(S_IWOTH);
    if (::fchmod(fd, mode) != 0) {
        // Keeps mode 0600.
    }
}

} // namespace

namespace zb::cf {

void SetFileReplacementFlushesToDisk(bool flush) {
    flushesToDisk.store(flush, std::memory_order_relaxed);
}

} // namespace zb::cf

extern "C" {

Boolean CFURLCreateDataAndPropertiesFromResource(CFAllocatorRef, CFURLRef url,
                                                 CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef,
                                                 SInt32* errorCode) {
    if (resourceData != nullptr)
        *resourceData = nullptr;
    if (properties != nullptr)
        *properties = nullptr;
    std::string path, folder, name;
    if (url == nullptr || !PathOf(url, path))
        return Fail(errorCode, kCFURLImproperArgumentsError);
    SplitPath(path, folder, name);
    const bool inScratchFolder = folder == kScratchFolder;

    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (inScratchFolder)
        flags |= O_NOFOLLOW;
    Descriptor file(OpenRetrying(path.c_str(), flags));
    if (file.Get() < 0)
        return Fail(errorCode, CodeOfErrno(errno));
    struct stat status;
    if (::fstat(file.Get(), &status) != 0)
        return Fail(errorCode, kCFURLUnknownError);
    if (!S_ISREG(status.st_mode))
        return Fail(errorCode, kCFURLResourceAccessViolationError);
    if (inScratchFolder && ((status.st_uid != ::geteuid() && status.st_uid != 0) ||
                            (status.st_mode & (S_IWGRP | S_IWOTH)) != 0))
        return Fail(errorCode, kCFURLResourceAccessViolationError);
    if (static_cast<uintmax_t>(status.st_size) > zb::cf::kMaximumResourceSize)
        return Fail(errorCode, kCFURLResourceAccessViolationError);
    if (resourceData == nullptr)
        return true;
    try {
        std::string bytes;
        if (!ReadAll(file.Get(), static_cast<size_t>(status.st_size), zb::cf::kMaximumResourceSize,
                     bytes))
            return Fail(errorCode,
                        errno == EFBIG ? kCFURLResourceAccessViolationError : CodeOfErrno(errno));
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
    if (url == nullptr || dataToWrite == nullptr || CFURLHasDirectoryPath(url) ||
        !PathOf(url, path))
        return Fail(errorCode, kCFURLImproperArgumentsError);
    SplitPath(path, folder, name);
    if (name.empty())
        return Fail(errorCode, kCFURLImproperArgumentsError);
    const bool flush = flushesToDisk.load(std::memory_order_relaxed);

    RemoveAbandonedReplacements(folder, name);
    std::string temporary = folder + "/" + ReplacementStem(name) + "XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return Fail(errorCode, CodeOfErrno(errno));
    auto abandon = [&](SInt32 code) {
        file.Close();
        ::unlink(temporary.c_str());
        return Fail(errorCode, code);
    };
    const UInt8* bytes = CFDataGetBytePtr(dataToWrite);
    const size_t size = static_cast<size_t>(CFDataGetLength(dataToWrite));
    if (!WriteAll(file.Get(), bytes, size))
        return abandon(CodeOfErrno(errno));
    if (flush && !SyncRetrying(file.Get()))
        return abandon(CodeOfErrno(errno));
    TakeFolderOwnershipAndMode(file.Get(), folder);
    if (!file.Close())
        return abandon(CodeOfErrno(errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon(CodeOfErrno(errno));
    if (flush) {
        // Makes the rename itself durable; the file is already complete either way.
        Descriptor folderDescriptor(
            OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderDescriptor.Get() >= 0)
            SyncRetrying(folderDescriptor.Get());
    }
    return true;
}

} // extern "C"
