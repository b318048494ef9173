// The processes that hold advisory locks on a file, as the system lists them in /proc/locks.
//
// Each line there names one lock: its holder's process id and the locked file by device
// (major:minor, in hexadecimal) and inode. Lines of processes that wait for a lock ("->") hold
// nothing and are left out, and so are process ids the system does not show (0 or -1, for a
// holder in another pid namespace). Lines that cannot be read are skipped, so text of any
// shape gives a result, at worst an empty one. A flock lock is listed under the process that
// took it, even when the descriptor has since passed to its children.
#pragma once

#include <map>
#include <string_view>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace zbps {

class LockHolders {
public:
    // The holders listed in `locksText`, the contents of /proc/locks.
    static LockHolders FromText(std::string_view locksText);
    // The machine's holders now; none when /proc/locks cannot be read (a container without
    // /proc).
    static LockHolders OfThisMachine();

    // The process ids that hold a lock on the file, ascending and without repeats; empty when
    // nobody does.
    std::vector<pid_t> Of(dev_t device, ino_t inode) const;

private:
    using FileKey = std::tuple<unsigned long, unsigned long, unsigned long long>;
    std::multimap<FileKey, pid_t> holders_;
};

} // namespace zbps
