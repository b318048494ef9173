// PreferenceFolderLock: serialises the read-change-write of preference files in one folder
// among all processes (internal to the preferences store).
//
// The lock is flock(LOCK_EX) on a lock file in the folder, ".<vendor id>.lock", created with
// mode 0600 and never through a symbolic link, so that another user can neither hold it
// against the writer nor redirect it; a lock file found there is used only when it is a
// regular file with one link, belongs to the caller or to the folder's owner, and is closed to
// group and others. Construction blocks until the lock is held; when the lock file cannot be
// opened, trusted or locked (a folder the caller may not write, a planted link or file) the
// holder holds nothing and the change goes ahead unlocked, as it would have without the lock.
// A folder path of any length the system accepts is locked; one too long for the lock file's
// path (ENAMETOOLONG) holds nothing and refuses the change: a path's length never turns a
// locked change into an unlocked one. The destructor unlocks and closes.
#pragma once

#include "Platform/Posix/AdvisoryLock.h"
#include "Platform/Posix/ScopedFd.h"

#include <optional>

class PreferenceFolderLock {
public:
    explicit PreferenceFolderLock(const char* folderPath);
    PreferenceFolderLock(const PreferenceFolderLock&) = delete;
    PreferenceFolderLock& operator=(const PreferenceFolderLock&) = delete;
    ~PreferenceFolderLock();

    bool IsHeld() const { return file_.IsValid(); }
    // Whether the change may go ahead: the lock is held, or it cannot be had for one of the
    // reasons above other than the path's length.
    bool AllowsChange() const { return IsHeld() || !pathTooLong_; }

private:
    zb::posix::ScopedFd file_;
    std::optional<zb::posix::AdvisoryLock> lock_;
    bool pathTooLong_ = false;
};
