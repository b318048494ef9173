#include "Platform/Posix/FolderChanges.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace zb::posix {
namespace {

// Every way an entry of a folder changes, and the folder's own end. One mask for every watch:
// a second inotify_add_watch of the same folder (reached by two paths) replaces the first's mask.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                           IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                           IN_EXCL_UNLINK;
constexpr uint32_t kWatchEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Times a placement starts again when the folders of its path change under it.
constexpr int kPlacementAttempts = 64;

bool IsDirectory(const std::string& path) {
    struct stat status;
    return Sys().stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "/", "/a", "/a/b" for "/a/b" (empty components and a final "/" left out).
std::vector<std::string> LevelsOf(const std::string& path) {
    std::vector<std::string> levels = {"/"};
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            levels.push_back((levels.size() == 1 ? "" : levels.back()) + "/" +
                             path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::string_view LastName(const std::string& path) {
    return std::string_view(path).substr(path.rfind('/') + 1);
}

timespec TimespecOf(FolderChanges::Clock::time_point time) {
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec value{};
    value.tv_sec = static_cast<time_t>(seconds.count());
    value.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    // All zeros would disarm the timer rather than set it.
    if (value.tv_sec == 0 && value.tv_nsec == 0)
        value.tv_nsec = 1;
    return value;
}

} // namespace

FolderChanges::FolderChanges() {
    const char* failedCall = nullptr;
    inotify_.Reset(Sys().inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.IsValid())
        failedCall = "inotify_init1";
    // The steady clock is CLOCK_MONOTONIC, the clock of the deadlines.
    if (failedCall == nullptr) {
        timer_.Reset(Sys().timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!timer_.IsValid())
            failedCall = "timerfd_create";
    }
    ScopedFd set;
    if (failedCall == nullptr) {
        set.Reset(Sys().epoll_create1(EPOLL_CLOEXEC));
        if (!set.IsValid())
            failedCall = "epoll_create1";
    }
    for (const int member : {inotify_.Get(), timer_.Get()}) {
        if (failedCall != nullptr)
            break;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = member;
        if (Sys().epoll_ctl(set.Get(), EPOLL_CTL_ADD, member, &event) != 0)
            failedCall = "epoll_ctl";
    }
    if (failedCall != nullptr) {
        openFailure_ = Failure{failedCall, errno};
        timer_.Reset();
        inotify_.Reset();
        return;
    }
    set_ = std::move(set);
}

// Closing the inotify instance ends every kernel watch it holds.
FolderChanges::~FolderChanges() = default;

FolderChanges::FolderId FolderChanges::Watch(const std::string& path) {
    if (!IsOpen() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const auto known = byPath_.find(path);
    if (known != byPath_.end()) {
        ++folders_.at(known->second).users;
        return known->second;
    }
    const FolderId id = nextId_++;
    Folder& folder = folders_[id];
    folder.path = path;
    folder.levels = LevelsOf(path);
    folder.users = 1;
    const int error = Place(id, folder, true);
    if (error != 0) {
        Detach(id, folder);
        folders_.erase(id);
        errno = error;
        return -1;
    }
    byPath_[path] = id;
    return id;
}

void FolderChanges::Release(FolderId id) {
    const auto found = folders_.find(id);
    if (found == folders_.end() || --found->second.users > 0)
        return;
    Detach(id, found->second);
    byPath_.erase(found->second.path);
    folders_.erase(found);
}

bool FolderChanges::WatchesItself(FolderId id) const {
    const auto found = folders_.find(id);
    return found != folders_.end() && found->second.watch >= 0 &&
           found->second.level + 1 == found->second.levels.size();
}

// Watches the deepest existing folder of the path; 0, or the errno of the watch that failed.
// A placement made when the folder's watch ended (`initial` false) goes up the path rather than
// fail, so that some watch stays to see the path's folders change again.
int FolderChanges::Place(FolderId id, Folder& folder, bool initial) {
    int lastError = 0;
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        size_t level = 0;
        while (level + 1 < folder.levels.size() && IsDirectory(folder.levels[level + 1]))
            ++level;
        int watch = -1;
        for (;;) {
            watch = Sys().inotify_add_watch(inotify_.Get(), folder.levels[level].c_str(), kMask);
            if (watch >= 0 || errno == ENOENT || errno == ENOTDIR)
                break;
            lastError = errno;
            if (initial || level == 0)
                return lastError;
            --level;
        }
        if (watch < 0)
            continue; // a folder of the path went meanwhile: look again
        Attach(id, folder, watch, level);
        // A folder below may have appeared between the look and the watch, unseen by it.
        if (level + 1 == folder.levels.size() || !IsDirectory(folder.levels[level + 1]))
            return 0;
    }
    return folder.watch >= 0 ? 0 : (lastError != 0 ? lastError : ENOENT);
}

void FolderChanges::Attach(FolderId id, Folder& folder, int watch, size_t level) {
    if (folder.watch != watch) {
        Detach(id, folder);
        byWatch_[watch].push_back(id);
        folder.watch = watch;
    }
    folder.level = level;
}

void FolderChanges::Detach(FolderId id, Folder& folder) {
    if (folder.watch < 0)
        return;
    const auto found = byWatch_.find(folder.watch);
    if (found != byWatch_.end()) {
        auto& ids = found->second;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (ids.empty()) {
            // EINVAL when the kernel ended the watch already (its IN_IGNORED is on the way).
            Sys().inotify_rm_watch(inotify_.Get(), found->first);
            byWatch_.erase(found);
        }
    }
    folder.watch = -1;
}

void FolderChanges::ReplaceAll(const std::function<void(FolderId, std::string_view)>& touched) {
    for (auto& [id, folder] : folders_) {
        Place(id, folder, false);
        touched(id, std::string_view());
    }
}

// Reports the events of one read; false when the queue overflowed. Folders whose watch must be
// placed again go to `moved`.
bool FolderChanges::HandleEvents(const char* bytes, size_t size, std::vector<FolderId>& moved,
                                 const std::function<void(FolderId, std::string_view)>& touched) {
    bool overflowed = false;
    for (size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event event;
        std::memcpy(&event, bytes + at, sizeof event);
        const char* nameBytes = bytes + at + sizeof event;
        at += sizeof event + event.len;
        if (at > size)
            break;
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed = true;
            continue;
        }
        const std::string_view name(nameBytes, strnlen(nameBytes, event.len));
        const auto watched = byWatch_.find(event.wd);
        if (watched == byWatch_.end())
            continue; // a watch already let go
        for (const FolderId id : watched->second) {
            const Folder& folder = folders_.at(id);
            const bool itself = folder.level + 1 == folder.levels.size();
            if (event.mask & kWatchEnded)
                moved.push_back(id);
            else if (itself)
                touched(id, name);
            else if (name.empty() || name == LastName(folder.levels[folder.level + 1]))
                moved.push_back(id); // the next folder of the path appeared (or may have)
        }
    }
    return !overflowed;
}

FolderChanges::Reading
FolderChanges::Read(const std::function<void(FolderId, std::string_view name)>& touched) {
    Reading reading;
    if (!IsOpen())
        return reading;
    uint64_t expirations = 0;
    if (RetryAfterSignal(-1, [&] {
            return Sys().read(timer_.Get(), &expirations, sizeof expirations);
        }) == static_cast<ssize_t>(sizeof expirations))
        reading.deadline = true;

    // Room for the largest event (a name of NAME_MAX bytes) at least.
    buffer_.resize(size_t(64) << 10);
    std::vector<FolderId> moved;
    size_t taken = 0;
    while (taken < kReadBudget) {
        const ssize_t got = RetryAfterSignal(
            -1, [&] { return Sys().read(inotify_.Get(), buffer_.data(), buffer_.size()); });
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            // Whatever the read would have given is lost.
            reading.everything = true;
            break;
        }
        taken += static_cast<size_t>(got);
        if (!HandleEvents(buffer_.data(), static_cast<size_t>(got), moved, touched))
            reading.everything = true;
    }
    if (reading.everything) {
        ReplaceAll(touched);
        return reading;
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (const FolderId id : moved) {
        const auto found = folders_.find(id);
        if (found == folders_.end())
            continue;
        Place(id, found->second, false);
        touched(id, std::string_view());
    }
    return reading;
}

bool FolderChanges::SetDeadline(Clock::time_point deadline) {
    itimerspec value{};
    value.it_value = TimespecOf(deadline);
    return IsOpen() && Sys().timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &value, nullptr) == 0;
}

void FolderChanges::ClearDeadline() {
    if (!IsOpen())
        return;
    itimerspec value{};
    Sys().timerfd_settime(timer_.Get(), 0, &value, nullptr);
    uint64_t expirations = 0;
    RetryAfterSignal(-1,
                     [&] { return Sys().read(timer_.Get(), &expirations, sizeof expirations); });
}

} // namespace zb::posix
