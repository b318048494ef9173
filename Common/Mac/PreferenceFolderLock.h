// PreferenceFolderLock: serialises the read-change-write of preference files in one folder
// among all processes (internal to the preferences store).
//
// The lock is flock(LOCK_EX) on a lock file in the folder, ".<vendor id>.lock", created with
// mode 0600. It is opened without following a symbolic link and without blocking (a FIFO at
// that name never holds the opener up), then judged by fstat of the opened descriptor: it is
// used only when it is a regular file with one link that belongs to the caller or to the
// folder's owner and is closed to group and others, so that another user can neither hold it
// against the writer nor redirect or share it. Anything else at that name (a folder, a FIFO,
// a symbolic or hard link, a file open to others or of another user), a lock file that cannot
// be made or opened (a folder the caller may not write, a path too long for the system, no
// descriptor left) and a lock that cannot be had within the wait limit leave the holder
// holding nothing, and the change it guards fails, writing nothing: no change goes ahead
// unlocked. Why() says what stood in the way. A folder path of any length the system accepts
// is locked.
//
// The lock is never waited for without limit: a holder may be stopped (SIGSTOP, a debugger)
// or hung. It is tried without blocking, with a back-off between tries (AdvisoryLock), for at
// most kWaitLimit; readers of the folder never take it. The destructor unlocks and closes.
#pragma once

#include "Platform/Posix/AdvisoryLock.h"
#include "Platform/Posix/ScopedFd.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/stat.h>

class PreferenceFolderLock {
public:
    // Ten seconds: a healthy holder keeps the lock for the one change it makes (about 45 ms
    // for a file of 100,000 values, flushed), but waiters are not served in turn, so under a
    // stream of back-to-back changes by several processes one writer can wait behind many
    // changes of the others.
    static constexpr std::chrono::milliseconds kWaitLimit{10000};

    // `waitLimit` 0 tries the lock once.
    explicit PreferenceFolderLock(const char* folderPath,
                                  std::chrono::milliseconds waitLimit = kWaitLimit);
    PreferenceFolderLock(const PreferenceFolderLock&) = delete;
    PreferenceFolderLock& operator=(const PreferenceFolderLock&) = delete;
    ~PreferenceFolderLock();

    bool IsHeld() const { return file_.IsValid(); }

    // The lock file's path (empty for a null or empty folder path).
    const std::string& Path() const { return path_; }
    // Why the lock is not held, as words that follow the lock file's name ("is a FIFO, not a
    // plain file", "is held by another process beyond the wait of 10 seconds"); empty while it
    // is held.
    std::string Why() const;

private:
    enum class Refusal {
        None,
        NoFolder,       // a null or empty folder path
        CannotOpen,     // error_
        CannotExamine,  // error_: the fstat of the lock file or the stat of its folder
        NotAPlainFile,  // status_
        SecondName,     // status_: a hard link
        NotOurs,        // status_
        OpenToOthers,   // status_
        Held,           // another process kept it for the whole wait
        CannotLock,     // error_
    };

    std::string path_;
    std::chrono::milliseconds waitLimit_;
    Refusal refusal_ = Refusal::None;
    int error_ = 0;
    struct stat status_ = {};
    zb::posix::ScopedFd file_;
    std::optional<zb::posix::AdvisoryLock> lock_;
};
