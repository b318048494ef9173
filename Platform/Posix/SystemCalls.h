// The system calls of the platform layer, made through one table so that a test can replace
// any of them for its own scope (internal: this header is not installed).
//
// The one table of every program of the project: every call of the layer's facilities (ScopedFd,
// AdvisoryLock, RegularFile, FolderOwnership, AtomicReplace, RunUtility, FolderChanges,
// EventCounter), of the code built on them, of the launcher and of the tools goes through Sys(),
// so that a fault test fails any call of any of them the same way.
// Outside a test the table holds the system's own functions, with their own contracts: the
// result and errno are exactly those of the call. Nothing here retries on EINTR; see Eintr.h
// for that policy.
#pragma once

#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/types.h>

namespace zb::posix {

struct SystemCalls {
    // Files and folders
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<int(int folder, const char* path, int flags, mode_t mode)> openat;
    std::function<int(int fd)> close;
    std::function<int(int fd, int target)> dup2;
    std::function<ssize_t(int fd, void* buffer, size_t size)> read;
    std::function<ssize_t(int fd, void* buffer, size_t size, off_t offset)> pread;
    std::function<ssize_t(int fd, const void* buffer, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(int fd, struct stat* status)> fstat;
    std::function<int(const char* path, struct stat* status)> stat;
    std::function<int(const char* path, struct stat* status)> lstat;
    std::function<int(int folder, const char* path, struct stat* status, int flags)> fstatat;
    std::function<int(int fd, uid_t owner, gid_t group)> fchown;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path)> unlink;
    std::function<int(int folder, const char* path, int flags)> unlinkat;
    std::function<int(const char* path, mode_t mode)> mkdir;
    std::function<int(int fd, int operation)> flock;
    std::function<int(int fd, int command, int argument)> fcntl;
    std::function<int(int fd, off_t length)> ftruncate;
    // Returns the error number instead of setting errno, as the system's does.
    std::function<int(int fd, off_t offset, off_t length)> posix_fallocate;
    std::function<DIR*(int fd)> fdopendir;
    std::function<dirent*(DIR* folder)> readdir;
    std::function<int(DIR* folder)> closedir;
    // Shared memory
    std::function<int(const char* name, int flags, mode_t mode)> shm_open;
    std::function<int(const char* name)> shm_unlink;
    std::function<void*(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset)>
        mmap;
    std::function<int(void* address, size_t length)> munmap;
    std::function<int(pollfd* fds, nfds_t count, int timeout)> poll;
    // Change notification and timers: inotify, timerfd, epoll (for one descriptor that carries
    // both), signalfd
    std::function<int(int flags)> inotify_init1;
    std::function<int(int fd, const char* path, uint32_t mask)> inotify_add_watch;
    std::function<int(int fd, int watch)> inotify_rm_watch;
    std::function<int(int clock, int flags)> timerfd_create;
    std::function<int(int fd, int flags, const itimerspec* value, itimerspec* old)> timerfd_settime;
    std::function<int(int flags)> epoll_create1;
    std::function<int(int set, int operation, int fd, epoll_event* event)> epoll_ctl;
    std::function<int(int fd, const sigset_t* mask, int flags)> signalfd;
    // Processes
    std::function<int(int fds[2], int flags)> pipe2;
    std::function<pid_t()> fork;
    std::function<pid_t(pid_t child, int* status, int options)> waitpid;
    std::function<int(const char* path, char* const argv[])> execv;
    // Returns the error number instead of setting errno, as the system's does.
    std::function<int(pid_t* child, const char* path, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[],
                      char* const environment[])>
        posix_spawn;
    std::function<int(pid_t process, int signal)> kill;
    std::function<pid_t()> getpid;
    std::function<pid_t()> setsid;
    std::function<int(int how, const sigset_t* set, sigset_t* old)> sigprocmask;
    std::function<int(int signal, const struct sigaction* action, struct sigaction* old)> sigaction;
    // Event counters (eventfd), for wake-ups that a poll of descriptors sees
    std::function<int(unsigned int initialValue, int flags)> eventfd;
    std::function<int(unsigned first, unsigned last, int flags)> close_range;
    std::function<int(int resource, struct rlimit* limit)> getrlimit;
    std::function<void(int status)> _exit;
    std::function<uid_t()> getuid;
    std::function<uid_t()> geteuid;
    std::function<gid_t()> getegid;
    // Returns the error number instead of setting errno, as the system's does.
    std::function<int(uid_t user, struct passwd* entry, char* buffer, size_t size,
                      struct passwd** found)>
        getpwuid_r;
    // Paths: as realpath(path, nullptr), a path the caller frees with free(), or null with errno
    // set.
    std::function<char*(const char* path)> realpath;
};

// Calls made between fork and exec (setsid ... _exit, execv) reach the table as every other
// call does, so a replacement that a test makes for them must itself be async-signal-safe.

// The table in force on the calling thread: the system's calls, or a test's replacement.
const SystemCalls& Sys();

// Test seam. While an instance lives, the calls of the layer made on the thread that created
// it go through Calls(), which starts as a copy of the table that was in force; a test replaces
// the entries it wants to fail (keeping a copy of the old entry to pass the others through).
// Instances nest; each restores the table that was in force before it. Calls on other threads
// are not affected.
class ScopedSystemCallsForTesting {
public:
    ScopedSystemCallsForTesting();
    ~ScopedSystemCallsForTesting();
    ScopedSystemCallsForTesting(const ScopedSystemCallsForTesting&) = delete;
    ScopedSystemCallsForTesting& operator=(const ScopedSystemCallsForTesting&) = delete;

    SystemCalls& Calls() { return calls_; }

private:
    SystemCalls calls_;
    const SystemCalls* previous_;
};

} // namespace zb::posix
