// Test support: acting as other users of the machine, for behaviour between users.
//
// Only root can change users: tests that need it check CanActAsOtherUsers() and skip otherwise.
// The users are uid and gid numbers that no account of the machine has, chosen from the
// process id, so that concurrent runs pick different ones and nothing needs removing but the
// objects they made.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/ChildProcess.h"

namespace zb::test {

struct OtherUser {
    uid_t uid;
    gid_t gid;
};

// One of several users (`index` 0, 1, ...) that belong to no account, the same for the whole run.
inline OtherUser PickOtherUser(unsigned index) {
    std::uint32_t id =
        0x50000000u + (static_cast<std::uint32_t>(::getpid()) % 0x100000u) * 8u + index % 8u;
    while (::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr)
        id += 0x1000000u;
    return OtherUser{id, id};
}

// Becomes `user` for good: no supplementary groups, then the gid, then the uid. For a child
// process only; false when the system refused.
inline bool BecomeUser(const OtherUser& user) {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
           ::setresuid(user.uid, user.uid, user.uid) == 0;
}

// Whether this process may become other users: root, where the system lets root change its
// ids (a container may not). Tried once, in a child.
inline bool CanActAsOtherUsers() {
    static const bool can = [] {
        if (::geteuid() != 0)
            return false;
        ChildProcess probe(
            [](const ChildProcess::Link&) { return BecomeUser(PickOtherUser(0)) ? 0 : 1; });
        return probe.Wait() == 0;
    }();
    return can;
}

// What a hostile user does with a shared-memory object under a name that others use.
struct PlantedObject {
    std::string systemName;
    off_t size;
    std::string text;             // written at the start
    int lock = 0;                 // 0, LOCK_SH or LOCK_EX: held for as long as the planter runs
    bool shrinkAndRegrow = false; // truncate to 0 and grow back in a loop
};

// The body of a ChildProcess that becomes `user`, creates `object` readable and writable by
// everyone (mode 0666), signals its parent and then holds it until released (or, shrinking,
// until killed). It ends with a non-zero status, without signalling, when any step fails.
inline auto PlantAs(OtherUser user, PlantedObject object) {
    return [user, object](const ChildProcess::Link& parent) {
        if (!BecomeUser(user))
            return 10;
        const int descriptor =
            ::shm_open(object.systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 || ::fchmod(descriptor, 0666) != 0 ||
            ::ftruncate(descriptor, object.size) != 0)
            return 11;
        if (!object.text.empty() && ::pwrite(descriptor, object.text.data(), object.text.size(),
                                             0) != static_cast<ssize_t>(object.text.size()))
            return 12;
        if (object.lock != 0 && ::flock(descriptor, object.lock) != 0)
            return 13;
        parent.Signal();
        if (!object.shrinkAndRegrow) {
            parent.AwaitRelease();
            return 0;
        }
        for (;;) {
            if (::ftruncate(descriptor, 0) != 0 || ::ftruncate(descriptor, object.size) != 0)
                return 14;
        }
    };
}

// Runs `body` (which returns an exit status) in a child process: as `user` when it is given,
// otherwise as the test process's own user. The child's status (128 + the signal that ended
// it), or -1 when it has not ended within `timeout`: a call that hangs shows as -1.
template <typename Body>
int RunInChild(const OtherUser* user, Body body,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    ChildProcess child([&](const ChildProcess::Link&) {
        if (user != nullptr && !BecomeUser(*user))
            return 99;
        return body();
    });
    return child.WaitFor(timeout);
}

} // namespace zb::test
