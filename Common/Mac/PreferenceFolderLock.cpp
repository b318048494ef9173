#include "Common/Mac/PreferenceFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file that was there before, planted in a folder that others may write, is used only
// when nobody else can hold it against the writer: a regular file of the caller's or of the
// folder's owner that neither group nor others may open. A second name (a hard link) could
// make the ownership fix below give another file away.
bool IsTrusted(const struct stat& lock, const struct stat& folder) {
    return S_ISREG(lock.st_mode) && lock.st_nlink == 1 &&
           (lock.st_uid == ::geteuid() || lock.st_uid == folder.st_uid) &&
           (lock.st_mode & 077) == 0;
}

} // namespace

PreferenceFolderLock::PreferenceFolderLock(const char* folderPath) {
    if (folderPath == nullptr || folderPath[0] == '\0')
        return;
    const std::string path = std::string(folderPath) + "/." ZB_VENDOR_ID ".lock";
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        pathTooLong_ = errno == ENAMETOOLONG;
        return;
    }
    struct stat status;
    struct stat folderStatus;
    if (::fstat(fd, &status) != 0 || ::stat(folderPath, &folderStatus) != 0 ||
        !IsTrusted(status, folderStatus)) {
        ::close(fd);
        return;
    }
    // A lock file made by root in a user's folder is given to the folder's owner, who could
    // otherwise not open it again (a process without the privilege leaves it as it is).
    if (status.st_uid != folderStatus.st_uid &&
        ::fchown(fd, folderStatus.st_uid, folderStatus.st_gid) != 0) {
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

PreferenceFolderLock::~PreferenceFolderLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor of the lock file releases the lock
}
