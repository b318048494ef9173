#include "Common/Mac/PreferenceFolderLock.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/FolderOwnership.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;

// A lock file that was there before, planted in a folder that others may write, is used only
// when nobody else can hold it against the writer: a regular file of the caller's or of the
// folder's owner that neither group nor others may open. A second name (a hard link) could
// make the ownership fix below give another file away.
bool IsTrusted(const struct stat& lock, const struct stat& folder) {
    return S_ISREG(lock.st_mode) && lock.st_nlink == 1 &&
           (lock.st_uid == Sys().geteuid() || lock.st_uid == folder.st_uid) &&
           (lock.st_mode & 077) == 0;
}

} // namespace

PreferenceFolderLock::PreferenceFolderLock(const char* folderPath) {
    if (folderPath == nullptr || folderPath[0] == '\0')
        return;
    const std::string path = std::string(folderPath) + "/." ZB_VENDOR_ID ".lock";
    ScopedFd file(RetryAfterSignal(-1, [&] {
        return Sys().open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          0600);
    }));
    if (!file.IsValid()) {
        pathTooLong_ = errno == ENAMETOOLONG;
        return;
    }
    struct stat status;
    struct stat folderStatus;
    if (Sys().fstat(file.Get(), &status) != 0 || Sys().stat(folderPath, &folderStatus) != 0 ||
        !IsTrusted(status, folderStatus))
        return;
    // A lock file made by root in a user's folder is given to the folder's owner, who could
    // otherwise not open it again.
    zb::posix::TakeFolderOwnerAndMode(file.Get(), folderStatus, zb::posix::FolderTraits::Owner);
    lock_.emplace(file.Get(), LOCK_EX);
    if (!lock_->Locked()) {
        lock_.reset();
        return;
    }
    file_ = std::move(file);
}

// The lock is dropped before its file is closed (members end in reverse order).
PreferenceFolderLock::~PreferenceFolderLock() = default;
