/*
 * Takes an flock on a lock file inside a preferences folder and keeps it for the life of the
 * object. The constructor works in a fixed order: open, examine, judge, give to the folder's
 * owner, lock; a failure to open, examine, pass the judgement or lock records a Refusal and
 * returns. The descriptor stays in a local until the lock is had, so an early return closes it and
 * leaves file_, which IsHeld tests, empty. Why turns the recorded refusal, with error_ or status_,
 * into words.
 */
#include "Common/Mac/PreferenceFolderLock.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/FolderOwnership.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace {

using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;

// Called for NotAPlainFile alone, so a regular file needs no case here, and a symbolic link cannot
// appear in a mode that fstat took from an opened descriptor.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "of an unknown kind";
}

} // namespace

PreferenceFolderLock::PreferenceFolderLock(const char* folderPath,
                                           std::chrono::milliseconds waitLimit)
    : waitLimit_(waitLimit) {
    // An empty path must stop here: the name built below would otherwise start with "/." and lie
    // in the root folder.
    if (folderPath == nullptr || folderPath[0] == '\0') {
        refusal_ = Refusal::NoFolder;
        return;
    }
    path_ = std::string(folderPath) + "/." ZB_VENDOR_ID ".lock";
    ScopedFd file(RetryAfterSignal(-1, [&] {
        return Sys().open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          0600);
    }));
    if (!file.IsValid()) {
        refusal_ = Refusal::CannotOpen;
        error_ = errno;
        return;
    }
    struct stat folderStatus;
    // The lock file is examined through its descriptor, so the facts judged are those of the very
    // file that gets locked, whatever happens to its name meanwhile.
    if (Sys().fstat(file.Get(), &status_) != 0 || Sys().stat(folderPath, &folderStatus) != 0) {
        refusal_ = Refusal::CannotExamine;
        error_ = errno;
        return;
    }
    // Nobody else may hold the lock against the writer: a regular file of the caller's or of
    // the folder's owner that neither group nor others may open. A second name (a hard link)
    // could make the ownership fix below give another file away.
    if (!S_ISREG(status_.st_mode))
        refusal_ = Refusal::NotAPlainFile;
    else if (status_.st_nlink != 1)
        refusal_ = Refusal::SecondName;
    else if (status_.st_uid != Sys().geteuid() && status_.st_uid != folderStatus.st_uid)
        refusal_ = Refusal::NotOurs;
    else if ((status_.st_mode & 077) != 0)
        refusal_ = Refusal::OpenToOthers;
    if (refusal_ != Refusal::None)
        return;
    // A lock file made by root in a user's folder is given to the folder's owner, who could
    // otherwise not open it again.
    if (status_.st_uid != folderStatus.st_uid || status_.st_gid != folderStatus.st_gid)
        zb::posix::TakeFolderOwnerAndMode(file.Get(), folderStatus,
                                          zb::posix::FolderTraits::Owner);
    lock_.emplace(file.Get(), LOCK_EX, waitLimit_);
    if (!lock_->Locked()) {
        // errno is saved before lock_.reset(), whose work could change it. EWOULDBLOCK is flock's
        // answer while another holder has the lock.
        error_ = errno;
        refusal_ = error_ == EWOULDBLOCK || error_ == EINTR ? Refusal::Held : Refusal::CannotLock;
        lock_.reset();
        return;
    }
    file_ = std::move(file);
}

// The lock is dropped before its file is closed (members end in reverse order).
PreferenceFolderLock::~PreferenceFolderLock() = default;

std::string PreferenceFolderLock::Why() const {
    char number[64];
    switch (refusal_) {
    case Refusal::None:
        return std::string();
    case Refusal::NoFolder:
        return "has no folder";
    case Refusal::CannotOpen:
        // O_NOFOLLOW makes open answer ELOOP for a link at the lock file's name, and opening a
        // folder for writing gives EISDIR.
        if (error_ == ELOOP)
            return "is a symbolic link";
        if (error_ == EISDIR)
            return "is a folder";
        return std::string("cannot be opened: ") + std::strerror(error_);
    case Refusal::CannotExamine:
        return std::string("cannot be examined: ") + std::strerror(error_);
    case Refusal::NotAPlainFile:
        return "is " + KindOf(status_.st_mode) + ", not a plain file";
    case Refusal::SecondName:
        std::snprintf(number, sizeof number, "%ju", static_cast<uintmax_t>(status_.st_nlink));
        return std::string("has ") + number + " names (hard links)";
    case Refusal::NotOurs:
        std::snprintf(number, sizeof number, "%ju", static_cast<uintmax_t>(status_.st_uid));
        return std::string("belongs to user ") + number +
               ", neither the caller nor the folder's owner";
    case Refusal::OpenToOthers:
        // The mask keeps the permission, set-id and sticky bits and drops the file type, so a
        // regular file of mode 0644 shows as "0644".
        std::snprintf(number, sizeof number, "%04o",
                      static_cast<unsigned>(status_.st_mode & 07777));
        return std::string("is open to group or others (mode ") + number + ")";
    case Refusal::Held:
        if (waitLimit_.count() == 0)
            return "is held by another process";
        // Three significant digits: a limit of 10000 ms reads "10", one of 250 ms "0.25".
        std::snprintf(number, sizeof number, "%.3g",
                      std::chrono::duration<double>(waitLimit_).count());
        return std::string("is held by another process beyond the wait of ") + number +
               " seconds";
    case Refusal::CannotLock:
        return std::string("cannot be locked: ") + std::strerror(error_);
    }
    return std::string();
}
