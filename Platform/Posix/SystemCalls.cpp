/*
 * Gives each thread the table of system calls in force: a replacement installed on that thread, or
 * else one process-wide table of the system's own functions. A replacement object copies the
 * current table, points the thread's pointer at its copy and puts the earlier pointer back when it
 * ends. Replacements must therefore end in reverse order of creation, on the thread that made
 * them.
 */
#include "Platform/Posix/SystemCalls.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zb::posix {
namespace {

// Null while the thread has no replacement; otherwise it points into a living
// ScopedSystemCallsForTesting and owns nothing.
thread_local const SystemCalls* replacedCalls = nullptr;

SystemCalls SystemsOwnCalls() {
    SystemCalls calls;
    // The system's open is variadic, so a lambda gives it the table's fixed three arguments; mode
    // counts only when the flags create a file.
    calls.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
    calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
        return ::openat(folder, path, flags, mode);
    };
    calls.close = ::close;
    calls.dup2 = ::dup2;
    calls.read = ::read;
    calls.pread = ::pread;
    calls.write = ::write;
    calls.fsync = ::fsync;
    calls.fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); };
    calls.stat = [](const char* path, struct stat* status) { return ::stat(path, status); };
    calls.lstat = [](const char* path, struct stat* status) { return ::lstat(path, status); };
    calls.fstatat = [](int folder, const char* path, struct stat* status, int flags) {
        return ::fstatat(folder, path, status, flags);
    };
    calls.fchown = ::fchown;
    calls.fchmod = ::fchmod;
    calls.rename = ::rename;
    calls.unlink = ::unlink;
    calls.unlinkat = ::unlinkat;
    calls.mkdir = ::mkdir;
    calls.flock = ::flock;
    // The argument is an int, so commands that take a pointer, such as F_SETLK, do not fit this
    // entry.
    calls.fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); };
    calls.ftruncate = ::ftruncate;
    calls.posix_fallocate = ::posix_fallocate;
    calls.fdopendir = ::fdopendir;
    calls.readdir = ::readdir;
    calls.closedir = ::closedir;
    calls.shm_open = ::shm_open;
    calls.shm_unlink = ::shm_unlink;
    calls.mmap = ::mmap;
    calls.munmap = ::munmap;
    calls.poll = ::poll;
    calls.inotify_init1 = ::inotify_init1;
    calls.inotify_add_watch = ::inotify_add_watch;
    calls.inotify_rm_watch = ::inotify_rm_watch;
    calls.timerfd_create = ::timerfd_create;
    calls.timerfd_settime = ::timerfd_settime;
    calls.epoll_create1 = ::epoll_create1;
    calls.epoll_ctl = ::epoll_ctl;
    calls.signalfd = ::signalfd;
    calls.pipe2 = ::pipe2;
    calls.fork = ::fork;
    calls.waitpid = ::waitpid;
    calls.execv = ::execv;
    calls.posix_spawn = ::posix_spawn;
    calls.kill = ::kill;
    calls.getpid = ::getpid;
    calls.setsid = ::setsid;
    calls.sigprocmask = ::sigprocmask;
    calls.sigaction = [](int signal, const struct sigaction* action, struct sigaction* old) {
        return ::sigaction(signal, action, old);
    };
    calls.close_range = ::close_range;
    calls.getrlimit = [](int resource, struct rlimit* limit) {
        // glibc declares the resource parameter as an enum in C++, which a plain int does not
        // convert to without a cast.
        return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
    };
    calls._exit = ::_exit;
    calls.getuid = ::getuid;
    calls.geteuid = ::geteuid;
    calls.getegid = ::getegid;
    calls.eventfd = ::eventfd;
    calls.getpwuid_r = ::getpwuid_r;
    calls.realpath = [](const char* path) { return ::realpath(path, nullptr); };
    return calls;
}

} // namespace

const SystemCalls& Sys() {
    if (replacedCalls != nullptr)
        return *replacedCalls;
    // Built by the first call that finds no replacement, once even when threads race here, and
    // then shared by all threads.
    static const SystemCalls systemsOwn = SystemsOwnCalls();
    return systemsOwn;
}

// The copy is taken through Sys() before the pointer moves, so a nested instance starts with the
// outer one's replaced entries.
ScopedSystemCallsForTesting::ScopedSystemCallsForTesting()
    : calls_(Sys()), previous_(replacedCalls) {
    replacedCalls = &calls_;
}

ScopedSystemCallsForTesting::~ScopedSystemCallsForTesting() {
    // With B nested in A, the end of B brings back A's table, and the end of A brings back null,
    // the system's calls.
    replacedCalls = previous_;
}

} // namespace zb::posix
