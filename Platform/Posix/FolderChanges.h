// FolderChanges: folders watched for changes of their entries (inotify), with a deadline on the
// same descriptor (internal to the platform layer and the preferences store's watcher; not
// installed).
//
// A folder is watched by its path, whether it exists yet or not: a folder that is missing (or
// is not a directory) is watched through its nearest existing ancestor, and the watch moves down
// as each folder of the path appears, and back up when one goes (removed, moved away, its file
// system unmounted). Watching folders rather than files is what sees every way a file changes:
// written in place, replaced by a rename, removed and made again, its owner or mode changed.
//
// What Read() reports is where to look, never what changed: "the entry NAME of folder F may
// have changed", "anything in F may have changed" (an empty name: F appeared or went, its own
// owner or mode changed, or the watch moved to it, so files may be there that no event named),
// or "anything anywhere" (`everything`: the kernel's queue overflowed, or a read failed, and
// events were lost; every folder's watch has been placed again). A report may name an entry
// that did not change; within the limits below, no change goes unreported.
//
// One descriptor to poll (an epoll set holding the inotify instance and a timerfd), readable
// while changes wait to be read or once the deadline of SetDeadline has come; Read() takes what
// is ready without waiting, at most kReadBudget bytes of events a call (the descriptor stays
// readable while more wait).
//
// Limits: a folder is followed by its path from its nearest existing ancestor down; a change
// above that ancestor (a folder of the path replaced by a rename of one of its parents) is not
// seen, nor is a symbolic link on the path pointed elsewhere after the watch was placed.
//
// Every call goes through Sys() (Eintr.h's rule for interrupted reads); nothing here is
// thread-safe: the owner serialises every call.
#pragma once

#include "Platform/Posix/ScopedFd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zb::posix {

class FolderChanges {
public:
    using FolderId = int;
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kReadBudget = size_t(1) << 20;

    // Opens the inotify instance, the timer and the set that holds both. When the system refuses
    // one of them, IsOpen() is false, nothing is held, and OpenFailure() names the call
    // ("inotify_init1", "timerfd_create", "epoll_create1", "epoll_ctl") and its errno.
    FolderChanges();
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    bool IsOpen() const { return set_.IsValid(); }
    struct Failure {
        const char* call = "";
        int error = 0;
    };
    Failure OpenFailure() const { return openFailure_; }
    // The descriptor to poll for reading; -1 when not open.
    int Descriptor() const { return set_.Get(); }

    // Starts watching `folder`, an absolute path (its nearest existing ancestor while it is
    // missing). The same path gives the same id, counted: one Release per Watch. -1 with errno
    // when it cannot be watched: EINVAL for a path that is not absolute or when not open, ENOSPC
    // when the user's inotify watches are used up (fs.inotify.max_user_watches), EACCES when the
    // folder (or, while it is missing, its nearest existing ancestor) may not be read, and any
    // other error of inotify_add_watch or stat; nothing is left watched then.
    FolderId Watch(const std::string& folder);
    // Ends one Watch of the folder; its kernel watch goes with the last one.
    void Release(FolderId folder);
    // Whether the folder itself is watched, rather than an ancestor while it is missing.
    bool WatchesItself(FolderId folder) const;

    struct Reading {
        bool everything = false; // events were lost: anything anywhere may have changed
        bool deadline = false;   // the deadline came (the timer is then disarmed)
    };
    // Reads what is ready without waiting; `touched` gets each folder and entry name that may
    // have changed (an empty name for anything in the folder), in the order of the events.
    Reading Read(const std::function<void(FolderId, std::string_view name)>& touched);

    // Makes the descriptor readable at `deadline` (at once when it has passed); false, with
    // errno, when the timer cannot be set. ClearDeadline disarms it.
    bool SetDeadline(Clock::time_point deadline);
    void ClearDeadline();

    // The kernel watches held (each inotify watch once however many folders share it).
    size_t KernelWatchCount() const { return byWatch_.size(); }

private:
    struct Folder {
        std::string path;
        std::vector<std::string> levels; // "/", "/a", "/a/b", ... path
        size_t level = 0;                // the level watched
        int watch = -1;
        int users = 0;
    };

    int Place(FolderId id, Folder& folder, bool initial);
    void Attach(FolderId id, Folder& folder, int watch, size_t level);
    void Detach(FolderId id, Folder& folder);
    void ReplaceAll(const std::function<void(FolderId, std::string_view)>& touched);
    bool HandleEvents(const char* bytes, size_t size, std::vector<FolderId>& moved,
                      const std::function<void(FolderId, std::string_view)>& touched);

    ScopedFd inotify_;
    ScopedFd timer_;
    ScopedFd set_;
    Failure openFailure_;
    FolderId nextId_ = 1;
    std::map<FolderId, Folder> folders_;
    std::map<std::string, FolderId> byPath_;
    std::map<int, std::vector<FolderId>> byWatch_;
    std::vector<char> buffer_;
};

} // namespace zb::posix
