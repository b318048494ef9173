// A look at this machine's shared-memory objects, the files of /dev/shm, that changes nothing
// but the names RemoveIfUnheld is asked to remove.
//
// Contract:
//   - Only the caller's objects (owned by its effective user) are opened, read-only, without
//     following a link and without blocking, so a FIFO or a device planted there never hangs
//     the look; an object of another user is only reported as such.
//   - Every lock is tried with LOCK_NB and released before the call returns: a process that
//     holds a lock for long never stalls the tool.
//   - Nothing is mapped. Text is read with pread, never past the size fstat reports, so an
//     object that shrinks meanwhile gives a shorter text, never SIGBUS.
//   - Every descriptor is close-on-exec and closed by its owner (ScopedFd); interrupted calls
//     are repeated. Every call goes through the platform layer's table (Sys()), as the
//     library's do.
#pragma once

#include "Platform/Posix/ScopedFd.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zbps {

// One of the caller's objects, opened for a look.
class ObjectFile {
public:
    ObjectFile(zb::posix::ScopedFd descriptor, const struct stat& info)
        : descriptor_(std::move(descriptor)), info_(info) {}

    int Descriptor() const { return descriptor_.Get(); }
    const struct stat& Info() const { return info_; }

    // Whether some process holds a lock on the object: false when an exclusive lock could be
    // had on this descriptor (it is released again at once). Also true when the probe fails
    // for another reason, so that nothing is taken for abandoned on a doubt.
    bool IsHeld() const;

    // The object's bytes up to the first NUL, at most `longest` of them, read under a shared
    // lock; nullopt when a writer holds the object's exclusive lock or reading fails.
    std::optional<std::string> ReadText(size_t longest) const;

private:
    zb::posix::ScopedFd descriptor_;
    struct stat info_;
};

class SharedMemoryFolder {
public:
    enum class Found { kAbsent, kOtherUsers, kNotAFile, kOpened, kFailed };
    struct Lookup {
        Found found = Found::kAbsent;
        uid_t owner = 0;                // for kOtherUsers and kOpened
        std::optional<ObjectFile> file; // for kOpened
        int error = 0;                  // errno for kFailed
    };

    enum class Removal { kRemoved, kWouldRemove, kHeld, kReplaced, kFailed };

    // Opens /dev/shm; Error() tells why when it cannot be opened.
    SharedMemoryFolder();

    static constexpr char kPath[] = "/dev/shm";
    bool IsOpen() const { return descriptor_.IsValid(); }
    int Error() const { return error_; }

    // The entries whose names can be system names (1 to 20 decimal digits), ascending by
    // value; nullopt (with errno in Error()) when the folder cannot be read.
    std::optional<std::vector<std::string>> SystemNames();

    // The object under `systemName`: absent, another user's, not a regular file (a FIFO, a
    // folder, a link), opened (the caller's regular file) or failed.
    Lookup Open(const std::string& systemName) const;

    // Removes `systemName` when nobody holds the object `file` was opened from under it: takes
    // LOCK_EX|LOCK_NB on it, checks that the name still leads to that object (device and
    // inode) and removes the name while holding the lock, as every remover of these names
    // does. `dryRun` makes every check and removes nothing (kWouldRemove). kHeld when somebody
    // holds a lock on it, kReplaced when the name is gone or leads to another object now,
    // kFailed (errno in Error()) when the removal failed.
    Removal RemoveIfUnheld(const std::string& systemName, const ObjectFile& file, bool dryRun);

private:
    zb::posix::ScopedFd descriptor_;
    int error_ = 0;
};

} // namespace zbps
