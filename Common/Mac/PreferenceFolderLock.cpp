#include "Common/Mac/PreferenceFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

PreferenceFolderLock::PreferenceFolderLock(const char* folderPath) {
    if (folderPath == nullptr || folderPath[0] == '\0')
        return;
    const std::string path = std::string(folderPath) + "/." ZB_VENDOR_ID ".lock";
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    // A lock file made by root in a user's folder is given to the folder's owner, who could
    // otherwise not open it again (a process without the privilege leaves it as it is).
    struct stat folderStatus;
    if (::stat(folderPath, &folderStatus) == 0 && status.st_uid != folderStatus.st_uid &&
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
